/*
 * Checks the steps that run when the desktop application starts, and the commands that depend on
 * them. A hook collects named steps by slot and runs them on a context that carries the start
 * options and a desktop; here the desktop is a fake that counts calls. What the steps leave behind
 * is read back through the process-wide command table, as the front end would do it. That state
 * outlives a single test, so the tests run the hook before they ask for the reveal flag, or ask in
 * a separate process.
 */
#include "app/desktop.h"
#include "app/register_all.h"
#include "app/services.h"
#include "app/setup_hook.h"
#include "common/process.h"
#include "discovery/discovery.h"
#include "fake_host.h"
#include "ipc/command_table.h"
#include "ipc/runtime.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using qf::app::SetupContext;
using qf::app::SetupHook;
using qf::app::SetupSlot;

// Only the calls that tests count or steer do anything. The tray field is set by the test and
// decides whether a hidden start is allowed.
class FakeDesktop final : public qf::app::Desktop {
public:
    void bring_main_window_to_front() override { ++raised; }
    void quit() override { ++quits; }
    void teardown_tray() override { }
    bool set_tray_update_label(std::string const&) override { return false; }
    bool has_tray() const override { return tray; }
    int raised { 0 }, quits { 0 };
    bool tray { false };
};

qf::Result<qf::Json> call(std::string const& name)
{
    std::optional<qf::ipc::Answer> answer;
    qf::ipc::Invoke invoke;
    invoke.command = name;
    invoke.args = qf::Json::object();
    // The callback writes to a local of this function, so the answer has to arrive before the
    // function returns. A command that answers later would leave the optional empty at the return
    // and then write to a variable that is gone.
    invoke.respond = [&](qf::ipc::Answer a) { answer = std::move(a); };
    qf::app::command_table().dispatch_or_reject(std::move(invoke));
    return std::move(*answer); // these commands are synchronous
}

TEST(SetupHook, RunsSlotsInOrderAndStopsAtAnError)
{
    SetupHook hook;
    std::vector<std::string> ran;
    auto step = [&](std::string name, bool fail = false) {
        // The name and the failure flag are copied, because the returned step runs long after this
        // call has ended. The list is shared by reference and has to outlive the hook's runs.
        return [&ran, name, fail](SetupContext&) -> qf::Result<void> {
            ran.push_back(name);
            if (fail)
                return qf::Error { name + " failed" };
            return {};
        };
    };
    // The steps are added out of slot order on purpose. The slot decides when a step runs, and the
    // two tray steps show that order of adding counts within a slot.
    hook.add(SetupSlot::ExtensionHost, "packs", step("packs"));
    hook.add(SetupSlot::Tray, "tray", step("tray"));
    hook.add(SetupSlot::TitleBar, "title bar", step("title bar"));
    hook.add(SetupSlot::Tray, "tray 2", step("tray 2"));
    EXPECT_EQ(hook.step_names(), (std::vector<std::string> { "title bar", "tray", "tray 2", "packs" }));

    SetupContext context;
    ASSERT_TRUE(hook.run(context).has_value());
    EXPECT_EQ(ran, (std::vector<std::string> { "title bar", "tray", "tray 2", "packs" }));

    SetupHook failing;
    ran.clear();
    failing.add(SetupSlot::TitleBar, "decorations", step("decorations", true));
    failing.add(SetupSlot::Tray, "tray", step("tray"));
    auto result = failing.run(context);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "decorations failed");
    // The tray step is missing from the list: the first error ends the run, and its message comes
    // back unchanged.
    EXPECT_EQ(ran, std::vector<std::string> { "decorations" });
}

TEST(SetupHook, RevealFlagFollowsAutostartTheHiddenSettingAndTheTray)
{
    using qf::app::TrayIcon;
    bool hidden = true;
    // The reader refers to the local variable, so changing it further down changes the setting for
    // the later checks.
    qf::app::SettingBoolReader read = [&](std::string const& key, bool fallback) {
        return key == "core.launchAtStartupHidden" ? hidden : fallback;
    };
    qf::app::StartupOptions manual, autostart;
    autostart.autostart = true;
    EXPECT_TRUE(qf::app::startup_reveal_for(manual, read, TrayIcon::Shown));
    EXPECT_FALSE(qf::app::startup_reveal_for(autostart, read, TrayIcon::Shown));
    // Without a tray icon a hidden start could never be brought back: the window shows.
    EXPECT_TRUE(qf::app::startup_reveal_for(autostart, read, TrayIcon::Absent));
    hidden = false;
    EXPECT_TRUE(qf::app::startup_reveal_for(autostart, read, TrayIcon::Shown));
    EXPECT_TRUE(qf::app::startup_reveal_for(autostart, nullptr, TrayIcon::Shown)); // default: not hidden

    // The registered flag is handed out once.
    SetupHook hook;
    qf::app::register_setup_steps(hook);
    SetupContext context;
    ASSERT_TRUE(hook.run(context).has_value());
    EXPECT_EQ(call("qfd_startup_should_reveal").value(), true);
    // Asking uses the flag up. The second answer is false although nothing else has changed.
    EXPECT_EQ(call("qfd_startup_should_reveal").value(), false);
}

class SetupSteps : public qf::test::IsolatedTest { };

TEST_F(SetupSteps, AHiddenAutostartStaysHiddenOnlyWithATrayIcon)
{
    qf::test::write_text(config_dir() / "settings.json",
        R"({"version":21,"values":{"core.launchAtStartup":true,"core.launchAtStartupHidden":true}})");
    SetupHook hook;
    qf::app::register_setup_steps(hook);
    // One hook is run twice, and each run has to set the flag anew because the call in the round
    // before has used it up. With a tray the window stays hidden (false), without one it has to
    // show (true).
    for (bool tray : { true, false }) {
        FakeDesktop desktop;
        desktop.tray = tray;
        SetupContext context;
        context.options.autostart = true;
        context.desktop = &desktop;
        ASSERT_TRUE(hook.run(context).has_value());
        EXPECT_EQ(call("qfd_startup_should_reveal").value(), !tray) << "tray " << tray;
    }
}

TEST_F(SetupSteps, DiscoveryBlacklistLoadsInItsSlotWithoutHoldingTheHook)
{
    auto& host = qf::platform::platform_adapter();
    qf::app::Services services(host);
    qf::discovery::Discovery discovery(
        { .search = host, .rules = qf::test::host_rules(), .settings = services.settings });
    SetupHook hook;
    qf::app::register_setup_steps(hook,
        { .host = host,
            .discovery = discovery,
            .knowledge_address = services.knowledge_address,
            .providers = services.providers,
            .settings = services.settings,
            .extensions = services.extensions,
            .dependencies = services.dependencies });
    auto names = hook.step_names();
    // Gives the position of a step, or the number of steps if there is none by that name. The
    // assertion below therefore checks first that the blacklist step exists.
    auto at = [&](std::string const& name) {
        return std::find(names.begin(), names.end(), name) - names.begin();
    };
    ASSERT_LT(at("discovery blacklist"), static_cast<long>(names.size()));
    EXPECT_LT(at("reveal flag"), at("discovery blacklist"));
    EXPECT_LT(at("discovery blacklist"), at("example seeding"));

    // The file is written after the steps were registered, so the list has to be read when the
    // hook runs and not at registration.
    qf::test::write_text(config_dir() / "settings.json",
        R"({"version":21,"values":{"core.discoveryBlacklist":["/srv/private/", 3, null, "/srv/Private"]}})");
    SetupContext context;
    ASSERT_TRUE(hook.run(context).has_value());
    // The step hands its work to the runtime and lets the hook go on, so the list can be read only
    // once the runtime is idle.
    qf::ipc::Runtime::instance().wait_idle();
    // Of the four entries one is left: the trailing slash is dropped, the number and the null are
    // skipped, and "/srv/Private" counts as a duplicate because it differs only in case.
    EXPECT_EQ(discovery.blacklist(), std::vector<std::string> { "/srv/private" });
}

TEST(SetupHook, ASecondInstanceWithAFavoritePathQuitsAfterTheHandOff)
{
    FakeDesktop desktop;
    SetupHook hook;
    std::vector<std::string> handed;
    hook.add(SetupSlot::AddFavorite, "favorite", [&](SetupContext& c) -> qf::Result<void> {
        // The path is read without a check, which relies on the hook running this slot only when a
        // path was given. The first run below shows that it is left out otherwise.
        handed.push_back(*c.options.add_favorite);
        return {};
    });
    SetupContext plain;
    plain.desktop = &desktop;
    plain.options.primary_instance = false; // timing baseline: runs on
    ASSERT_TRUE(hook.run(plain).has_value());
    EXPECT_TRUE(handed.empty());
    EXPECT_EQ(desktop.quits, 0);

    SetupContext second = plain;
    // The space at the end is part of the path and has to reach the step untrimmed.
    second.options.add_favorite = "/data/x ";
    ASSERT_TRUE(hook.run(second).has_value());
    EXPECT_EQ(handed, std::vector<std::string> { "/data/x " });
    EXPECT_EQ(desktop.quits, 1);

    SetupContext primary = second;
    primary.options.primary_instance = true;
    ASSERT_TRUE(hook.run(primary).has_value());
    EXPECT_EQ(desktop.quits, 1) << "a primary instance keeps running";

    // Without any favorites step the hand-off is reported as failed, and the second instance still ends.
    SetupHook bare;
    // Capturing has to begin before the run, since the failure is only written to stderr and the
    // run itself still succeeds.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(bare.run(second).has_value());
    EXPECT_NE(
        testing::internal::GetCapturedStderr().find("QFD favorites shell verb failed: "), std::string::npos);
    EXPECT_EQ(desktop.quits, 2);
}

TEST(DesktopCommands, ReachTheDesktopWhenThereIsOne)
{
    EXPECT_EQ(call("app_quit").value(), nullptr); // headless: nothing to end
    EXPECT_EQ(call("qfd_reveal_main_window").value(), nullptr);
    FakeDesktop desktop;
    qf::app::set_desktop(&desktop);
    EXPECT_EQ(call("qfd_reveal_main_window").value(), nullptr);
    EXPECT_EQ(call("app_quit").value(), nullptr);
    // The desktop is a local object, so it is taken out again before the test ends. Later commands
    // would otherwise reach an object that no longer exists.
    qf::app::set_desktop(nullptr);
    EXPECT_EQ(desktop.raised, 1);
    EXPECT_EQ(desktop.quits, 1);
}

TEST(DesktopCommands, RevealDecisionNeedsTheSetUpHook)
{
    // A headless driver never runs the hook, so the flag is not there.
    qf::process::SpawnOptions spawn;
    // A separate process is needed because other tests here run the hook, after which this process
    // has the flag.
    spawn.argv = { (qf::test::build_bin_dir() / "qfd-ipc").string(), "qfd_startup_should_reveal" };
    auto output = qf::process::run(spawn, {});
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(output->status.code, 1);
    EXPECT_EQ(
        output->err, "state not managed for field `StartupReveal` on command `qfd_startup_should_reveal`\n");
}

} // namespace
