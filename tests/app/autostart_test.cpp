#include "app/autostart.h"
#include "common/json_full.h"
#include "common/process.h"
#include "test_env.h"

#include <gtest/gtest.h>

namespace {

using namespace qf::app;
namespace fs = std::filesystem;

class Autostart : public qf::test::IsolatedTest {
protected:
    fs::path entry() const { return root() / "config" / "autostart" / "com.quenfold.app.desktop"; }
    std::string status() { return qf::dump_compact(autostart_status_to_json(read_autostart_command())); }
};

TEST_F(Autostart, EnableWritesTheEntryAndDisableRemovesIt)
{
    EXPECT_EQ(status(), R"({"enabled":false,"command":null,"error":null})");
    auto enabled = set_autostart_enabled(true);
    ASSERT_TRUE(enabled) << enabled.error().message;
    auto exe = fs::read_symlink("/proc/self/exe");
    EXPECT_TRUE(enabled->enabled);
    EXPECT_EQ(enabled->command, "\"" + exe.string() + "\" --qfd-autostart");
    auto text = qf::test::read_text(entry());
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\nType=Application\n"));
    EXPECT_NE(text.find("\nExec=\"" + exe.string() + "\" --qfd-autostart\n"), std::string::npos);

    auto disabled = set_autostart_enabled(false);
    ASSERT_TRUE(disabled);
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_EQ(qf::dump_compact(autostart_status_to_json(*disabled)),
        R"({"enabled":false,"command":null,"error":null})");
    EXPECT_TRUE(set_autostart_enabled(false)); // nothing to remove is no error
}

TEST_F(Autostart, StatusReportsWhatIsOnDisk)
{
    struct Case {
        std::string text;
        std::string status;
    };
    std::vector<Case> const cases {
        { "[Desktop Entry]\nType=Application\nExec=/other/quenfold --x\n",
            R"({"enabled":true,"command":"/other/quenfold --x","error":null})" },
        { "[Desktop Entry]\nType=Application\nExec=\n", R"({"enabled":true,"command":"","error":null})" },
        { "[Desktop Entry]\nType=Application\nExec=a\\sb\nHidden=true\n",
            R"({"enabled":false,"command":null,"error":null})" },
        { "[Desktop Entry]\nType=Application\nExec=a\nX-GNOME-Autostart-enabled=false\n",
            R"({"enabled":false,"command":null,"error":null})" },
        { "[Desktop Entry]\nType=Link\nExec=a\n", R"({"enabled":false,"command":null,"error":null})" },
        { "[Other]\nType=Application\nExec=a\n", R"({"enabled":false,"command":null,"error":null})" },
        { "[Desktop Entry]\nType=Application\nExec=\"/a b/q\" --qfd-autostart",
            R"({"enabled":true,"command":"\"/a b/q\" --qfd-autostart","error":null})" },
    };
    for (auto const& c : cases) {
        qf::test::write_text(entry(), c.text);
        EXPECT_EQ(status(), c.status) << c.text;
    }
    fs::remove(entry());
    fs::create_directories(entry());
    EXPECT_EQ(status(),
        R"x({"enabled":false,"command":null,"error":"RegQueryValueExW data failed: Is a directory (os error 21)"})x");
    auto removed = set_autostart_enabled(false);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().message, "RegDeleteValueW failed: Is a directory (os error 21)");
}

TEST(AutostartEntry, ExecLineIsQuotedAndEscaped)
{
    auto text = autostart_entry_text("/opt/a b/$x\\y%z\"q").value();
    EXPECT_NE(text.find("\nExec=\"/opt/a b/\\\\$x\\\\\\\\y%%z\\\\\"q\" --qfd-autostart\n"), std::string::npos)
        << text;
    EXPECT_FALSE(autostart_entry_text("/opt/a\nExec=/bin/evil"));
}

TEST_F(Autostart, CommandsThroughTheDriver)
{
    qf::process::RunOptions run_options;
    run_options.timeout = std::chrono::seconds(60);
    auto run = [&](std::vector<std::string> args) {
        qf::process::SpawnOptions options;
        options.argv = { (qf::test::build_bin_dir() / "qfd-ipc").string() };
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        return qf::process::run(options, run_options).value();
    };
    auto exe = (qf::test::build_bin_dir() / "qfd-ipc").string();
    auto on = run({ "autostart_set_enabled", R"({"enabled":true})" });
    auto expected = qf::Json { { "enabled", true }, { "command", "\"" + exe + "\" --qfd-autostart" },
        { "error", nullptr } };
    EXPECT_EQ(on.out, qf::dump_compact(expected) + "\n");
    EXPECT_EQ(run({ "autostart_status" }).out, on.out);
    EXPECT_EQ(run({ "autostart_set_enabled", "{}" }).err,
        "invalid args `enabled` for command `autostart_set_enabled`: command autostart_set_enabled missing "
        "required key enabled\n");
    EXPECT_EQ(run({ "autostart_set_enabled", R"({"enabled":false})" }).out,
        R"({"enabled":false,"command":null,"error":null})"
        "\n");
}

} // namespace
