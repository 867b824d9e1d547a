#include "command_call.h"
#include "fake_host.h"
#include "preview_bridge/bridge.h"
#include "preview_bridge/commands.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace qf::preview_bridge {

namespace {

namespace fs = std::filesystem;

// A previewer host the test controls: a FIFO stands in for the previewer pipe, and a script that records
// its pid and arguments and then sleeps stands in for the previewer program.
class StandInHost : public PreviewHost {
public:
    StandInHost()
        : PreviewHost(info, services, test::host_settings())
    {
    }
    std::string provider_setting() const override { return provider; }
    bool quick_look_supported() const override { return true; }
    bool peek_supported() const override { return true; }
    platform::NativePreviewProvider* native_provider() const override { return native; }
    Result<fs::path> quicklook_pipe_path() const override { return pipe; }
    bool quicklook_process_running() const override { return false; }
    std::optional<fs::path> peek_program() const override { return program; }

    std::string provider { "auto" };
    fs::path pipe;
    // No value stands for a previewer program that is not installed.
    std::optional<fs::path> program;
    platform::NativePreviewProvider* native { nullptr };

private:
    // The parts the defaults would ask; every answer above is the test's own.
    test::FakeHostInfo info;
    test::FakeHostServices services;
};

class RecordingProvider : public platform::NativePreviewProvider {
public:
    Result<void> open(fs::path const& path) override
    {
        // The call is recorded before the refusal below, so a failed open also appears in `calls`.
        calls.push_back("open " + path.string());
        if (fail_open)
            return Error { "previewer refused" };
        return {};
    }
    Result<void> close() override
    {
        calls.push_back("close");
        return {};
    }
    std::vector<std::string> calls;
    bool fail_open { false };
};

struct StandInRun {
    pid_t pid { 0 };
    std::vector<std::string> args;
};

class BridgeTest : public test::IsolatedTest {
protected:
    void SetUp() override
    {
        IsolatedTest::SetUp();
        host = std::make_shared<StandInHost>();
        host->pipe = root() / "previewer.pipe";
        records = root() / "runs";
        fs::create_directories(records);
        auto script = root() / "previewer";
        test::write_text(script,
            "#!/bin/sh\n{ echo $$; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"" + records.string()
                + "/run.$$\"\nexec /bin/sleep 600\n");
        ::chmod(script.c_str(), 0755);
        host->program = script;
        bridge.emplace(host);
        a = file("a.txt");
        b = file("b.txt");
        c = file("c.txt");
    }
    void TearDown() override
    {
        bridge->dismiss();
        if (reader >= 0)
            ::close(reader);
    }
    // The file has to exist, because the bridge passes over paths that are missing on disk.
    std::string file(std::string const& name)
    {
        auto path = root() / name;
        test::write_text(path, "x");
        return path.string();
    }
    void open_pipe()
    {
        ASSERT_EQ(::mkfifo(host->pipe.c_str(), 0600), 0);
        // On Linux, opening a FIFO for both reading and writing succeeds without a partner. A
        // writer then finds a reader present, and an empty pipe gives "try again" instead of end
        // of file.
        reader = ::open(host->pipe.c_str(), O_RDWR | O_NONBLOCK); // our end stays open as the reader
        ASSERT_GE(reader, 0);
    }
    std::string pipe_text()
    {
        char buffer[4096];
        // Reading drains the pipe, so each call returns only what was written since the last one.
        // With nothing waiting, the non-blocking read fails and the text is empty.
        auto n = ::read(reader, buffer, sizeof buffer);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string {};
    }
    // Every run of the stand-in program so far, waiting up to 10 s for `count` of them.
    std::vector<StandInRun> runs(std::size_t count)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::vector<StandInRun> out;
        for (;;) {
            // Each round reads all records again, so the list starts empty. The directory order is
            // unspecified: callers must pick out a run by its pid, not by its position.
            out.clear();
            for (auto const& entry : fs::directory_iterator(records)) {
                auto text = test::read_text(entry.path());
                // A record that is empty or does not end in a line break is still being written;
                // the next round reads it again.
                if (text.empty() || text.back() != '\n')
                    continue;
                StandInRun run;
                std::size_t at = 0;
                bool first = true;
                // For example, "412\n/t/a.txt\n" gives pid 412 and the single argument "/t/a.txt".
                while (at < text.size()) {
                    auto end = text.find('\n', at);
                    auto line = text.substr(at, end - at);
                    if (first)
                        run.pid = std::stoi(line);
                    else
                        run.args.push_back(line);
                    first = false;
                    at = end + 1;
                }
                out.push_back(run);
            }
            // At the deadline the runs found so far are returned, so a caller must check the size
            // before it indexes.
            if (out.size() >= count || std::chrono::steady_clock::now() > deadline)
                return out;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Signal 0 sends nothing and only tests whether the pid exists. A killed child that has not
    // been reaped still counts as alive.
    static bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }
    // Waits up to 10 s until a killed child has ended (a zombie until its parent reaps it).
    static void wait_ended(pid_t pid)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            auto stat = test::read_text("/proc/" + std::to_string(pid) + "/stat");
            // The program name stands in parentheses and may itself contain one, so the last ')'
            // is the one before the state letter. An empty text means the process has gone
            // entirely.
            auto state = stat.rfind(')');
            if (stat.empty() || (state != std::string::npos && stat.compare(state, 3, ") Z") == 0))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Declared before `bridge`, so it is destroyed after the bridge that may still hold a session
    // with it.
    RecordingProvider provider;
    std::shared_ptr<StandInHost> host;
    std::optional<PreviewBridge> bridge;
    fs::path records;
    std::string a, b, c;
    // -1 means no pipe was opened, and TearDown then has nothing to close.
    int reader { -1 };
};

void expect_form(PreviewBridgeResult const& r, bool success, std::string const& backend,
    std::optional<std::string> const& error, bool fallback, bool active)
{
    EXPECT_EQ(r.success, success);
    EXPECT_EQ(r.backend, backend);
    EXPECT_EQ(r.error, error);
    EXPECT_EQ(r.fallback_builtin, fallback);
    EXPECT_EQ(r.session_active, active);
}

} // namespace

TEST_F(BridgeTest, ProviderValuesAreReadLeniently)
{
    // Values are trimmed and lowercased, and an unknown or empty one reads as "auto".
    for (auto const& [value, read] :
        std::vector<std::pair<std::string, std::string>> { { " QuickLook ", "quicklook" }, { "PEEK", "peek" },
            { "bogus", "auto" }, { "", "auto" }, { "off", "off" } }) {
        host->provider = value;
        EXPECT_EQ(bridge->read_preview_provider(), read) << value;
    }
    // This machine has neither previewer, so their values read as "auto".
    test::FakeHostInfo info;
    test::FakeHostServices services;
    PreviewBridge plain(std::make_shared<PreviewHost>(info, services, test::host_settings()));
    EXPECT_EQ(plain.quicklook_status(), QuickLookStatus::Unknown);
}

TEST_F(BridgeTest, EmptySelectionsAndTheBuiltInPane)
{
    // An empty path, a blank one, a location that is not local and a missing file: none of them
    // can be previewed.
    std::vector<std::string> unusable { "", "  ", "zolt://x/y", (root() / "missing").string() };
    expect_form(bridge->invoke(unusable), false, "none", "No existing local path in selection", false, false);
    host->provider = "builtin";
    // The built-in pane opens a session even without a usable file, unlike "auto" just above.
    expect_form(bridge->invoke(unusable), true, "builtin", "No local file selected", true, true);
    expect_form(bridge->switch_to({ a }), true, "builtin", std::nullopt, true, true);
    // A session is open, so this press closes it; the unusable selection no longer matters.
    expect_form(bridge->invoke(unusable), true, "builtin", std::nullopt, false, false); // closed
    expect_form(bridge->switch_to({ a }), false, "none", "No active preview bridge session", false, false);
}

TEST_F(BridgeTest, PipePreviewerTogglesWithOneLineAndFallsBackWhenAbsent)
{
    host->provider = "quicklook";
    auto absent = bridge->invoke({ a });
    EXPECT_TRUE(absent.fallback_builtin);
    // Only the beginning is compared, because the reason after it comes from the system.
    EXPECT_EQ(absent.error->rfind("QuickLook pipe unavailable (" + host->pipe.string() + "): ", 0), 0u);
    // The fallback above opened a built-in session, so this press closes it and does not try the
    // pipe again.
    expect_form(bridge->invoke({ a }), true, "builtin", std::nullopt, false, false);

    open_pipe();
    host->provider = "auto";
    // The leading blank is trimmed, and only the first path goes to the pipe.
    expect_form(bridge->invoke({ " " + a, b }), true, "quicklook", std::nullopt, false, true);
    EXPECT_EQ(pipe_text(), std::string(QUICKLOOK_TOGGLE) + a + "\n");
    expect_form(bridge->switch_to({ b }), true, "quicklook", std::nullopt, false, true);
    EXPECT_EQ(pipe_text(), std::string(QUICKLOOK_SWITCH) + b + "\n");
    // Closing sends the toggle line once more, with the path of the current selection: `a`,
    // although `b` was shown last.
    expect_form(bridge->invoke({ a }), true, "quicklook", std::nullopt, false, false);
    EXPECT_EQ(pipe_text(), std::string(QUICKLOOK_TOGGLE) + a + "\n");

    // Dismissing sends nothing.
    bridge->invoke({ a });
    // Drains the toggle line, so that the check after dismiss sees only what dismiss itself wrote.
    pipe_text();
    expect_form(bridge->dismiss(), true, "quicklook", std::nullopt, false, false);
    EXPECT_EQ(pipe_text(), "");

    // A path with a line break never reaches the pipe: the previewer program shows it instead.
    auto odd = file("two\nlines.txt");
    expect_form(bridge->invoke({ odd }), true, "peek", std::nullopt, false, true);
    EXPECT_EQ(pipe_text(), "");
}

TEST_F(BridgeTest, PreviewerProgramGetsEveryPathAndOnlyOurChildIsEnded)
{
    host->provider = "peek";
    expect_form(bridge->invoke({ a, b, c }), true, "peek", std::nullopt, false, true);
    auto first = runs(1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].args, (std::vector<std::string> { a, b, c }));
    EXPECT_TRUE(alive(first[0].pid));

    // Switching ends the old previewer and starts one with the new selection.
    expect_form(bridge->switch_to({ c }), true, "peek", std::nullopt, false, true);
    auto second = runs(2);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_FALSE(alive(first[0].pid));
    // The two records come in no fixed order, so the new run is the one whose pid differs from the
    // first.
    auto latest = second[0].pid == first[0].pid ? second[1] : second[0];
    EXPECT_EQ(latest.args, std::vector<std::string> { c });

    // Pressing again ends it.
    expect_form(bridge->invoke({ a }), true, "peek", std::nullopt, false, false);
    // Checked without waiting: the bridge must have ended and reaped its child before it returned,
    // as an unreaped child would still count as alive.
    EXPECT_FALSE(alive(latest.pid));

    // Closed by hand: the next press finds it gone and starts a new one.
    bridge->invoke({ a });
    auto third = runs(3);
    ASSERT_EQ(third.size(), 3u);
    // Of the three runs only the newest still lives. Killing it from here acts like a user closing
    // the window.
    for (auto const& run : third) {
        if (alive(run.pid)) {
            ::kill(run.pid, SIGKILL);
            // Without this wait the bridge could still find the process running and treat the
            // session as open.
            wait_ended(run.pid);
        }
    }
    // Finding the child gone also clears the session, so the next invoke opens a new preview
    // instead of closing one.
    expect_form(bridge->switch_to({ a }), false, "none", "Peek session closed", false, false);
    bridge->invoke({ a });
    expect_form(bridge->invoke({ b }), true, "peek", std::nullopt, false, false);

    host->program.reset();
    expect_form(bridge->invoke({ a }), true, "builtin", "PowerToys Peek not found", true, true);
    host->provider = "auto";
    // The failed start left a built-in session open. Without this call the next invoke would only
    // close it.
    bridge->dismiss();
    expect_form(bridge->invoke({ a }), true, "builtin",
        "No QuickLook/Peek bridge available; using built-in preview", true, true);
    // A session is still open from the call before; "off" must leave none behind.
    host->provider = "off";
    expect_form(bridge->invoke({ a }), true, "off", std::nullopt, false, false);
    EXPECT_FALSE(bridge->session_active());
}

TEST_F(BridgeTest, HostNativePreviewerOpensClosesAndSwitches)
{
    // With a native previewer set, "auto" uses it, although the previewer program is available
    // too.
    host->native = &provider;
    expect_form(bridge->switch_to({ a }), false, "none", "No active Quick Look session", false, false);
    expect_form(bridge->invoke({ a, b }), true, "quicklook", std::nullopt, false, true);
    // Switching is a single open with the new path, with no close before it, as the recorded calls
    // below show.
    expect_form(bridge->switch_to({ b }), true, "quicklook", std::nullopt, false, true);
    expect_form(bridge->invoke({ a }), true, "quicklook", std::nullopt, false, false);
    EXPECT_EQ(provider.calls, (std::vector<std::string> { "open " + a, "close", "open " + b, "close" }));

    provider.fail_open = true;
    // A refused open falls back to the built-in pane, and the previewer's own message is passed on
    // as the error.
    expect_form(bridge->invoke({ a }), true, "builtin", "previewer refused", true, true);
    expect_form(bridge->dismiss(), true, "builtin", std::nullopt, false, false);
    // Dismissing without a session is still a success, with "none" as the backend.
    expect_form(bridge->dismiss(), true, "none", std::nullopt, false, false);
}

} // namespace qf::preview_bridge

namespace qf::preview_bridge {

TEST_F(BridgeTest, TablesBuiltForTwoHostsEachPreviewWithTheirOwn)
{
    test::FakeHostInfo info;
    RecordingProvider first_previewer, second_previewer;
    test::FakeHostServices first, second;
    first.preview = &first_previewer;
    second.preview = &second_previewer;
    // Each bridge gets a host with its own services. The tables are declared after the bridges, so
    // they are destroyed before the bridges their commands use.
    PreviewBridge first_bridge(std::make_shared<PreviewHost>(info, first, test::host_settings()));
    PreviewBridge second_bridge(std::make_shared<PreviewHost>(info, second, test::host_settings()));
    ipc::CommandTable first_table, second_table;
    register_commands(first_table, first_bridge);
    register_commands(second_table, second_bridge);

    EXPECT_EQ(test::answer_text(test::call_on(second_table, "preview_bridge_invoke", { { "paths", { a } } })),
        R"({"success":true,"backend":"quicklook","error":null,"fallbackBuiltin":false,"sessionActive":true})");
    EXPECT_EQ(second_previewer.calls, std::vector<std::string> { "open " + a });
    // A previewer shared between the tables would show up here as a call on the wrong object.
    EXPECT_TRUE(first_previewer.calls.empty());
    (void)test::call_on(second_table, "preview_bridge_dismiss");
}

} // namespace qf::preview_bridge
