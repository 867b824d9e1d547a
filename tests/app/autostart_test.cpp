/*
 * Checks how the autostart entry is written, read, kept, replaced and removed, and which desktop
 * program it names. The fixture's tests plant or inspect one entry file under the test's own root
 * and start with a PATH that leads nowhere, so an installed copy counts only once a test brings it
 * in. Tables of cases drive the re-sync, the search for a program, the splitting of Exec and the
 * status read from disk. The last test repeats the main path through the qfd-ipc program, where
 * the entry on disk carries the state from one process to the next.
 */
#include "app/autostart.h"
#include "common/json_full.h"
#include "common/process.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace {

using namespace qf::app;
namespace fs = std::filesystem;

// A program file: an executable script, or (mode 0644) a file that is not executable.
void make_program(fs::path const& path, fs::perms perms = fs::perms(0755))
{
    qf::test::write_text(path, "#!/bin/sh\n");
    // Set after the write, since the new file's own mode depends on the umask; the call replaces
    // all permission bits.
    fs::permissions(path, perms);
}

// An installed copy: {prefix}/bin/quenfold beside {prefix}/share/applications/com.quenfold.app.desktop.
fs::path make_installed(fs::path const& prefix)
{
    make_program(prefix / "bin" / "quenfold");
    // This file is what makes a copy count as installed: in the search test a program without it
    // is passed over on PATH.
    qf::test::write_text(prefix / "share" / "applications" / "com.quenfold.app.desktop", "[Desktop Entry]\n");
    // Callers take parent_path() of this result when they need the folder to put on PATH.
    return prefix / "bin" / "quenfold";
}

// PATH belongs to the whole process, so the fixture saves it before each test and puts it back
// afterwards; otherwise one test's folders would steer the search in the next.
class Autostart : public qf::test::IsolatedTest {
protected:
    void SetUp() override
    {
        IsolatedTest::SetUp();
        // The search for an installed copy reads PATH: none unless a test puts one there.
        if (char const* path = std::getenv("PATH"))
            m_saved_path = path;
        ::setenv("PATH", (root() / "no-such-folder").c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", m_saved_path.c_str(), 1); }

    // Tests write here to plant an entry and look here to see what became of it.
    fs::path entry() const { return root() / "config" / "autostart" / "com.quenfold.app.desktop"; }
    // Compared as exact text, so the key names and the nulls are checked along with the values.
    std::string status() { return qf::dump_compact(autostart_status_to_json(read_autostart_command())); }
    // Builds the command as the program reports it: /r/usr/bin/quenfold becomes
    // "/r/usr/bin/quenfold" --qfd-autostart, quotes included. Nothing is escaped here, so it suits
    // only paths without quotes, backslashes, dollar or percent signs.
    static std::string command_for(fs::path const& program)
    {
        return "\"" + program.string() + "\" --qfd-autostart";
    }

private:
    std::string m_saved_path;
};

TEST_F(Autostart, EnableWritesTheEntryAndDisableRemovesIt)
{
    EXPECT_EQ(status(), R"({"enabled":false,"command":null,"error":null})");
    // With no installed copy on PATH the search falls back to the running program's own folder, so
    // quenfold has to be built beside this test program.
    auto enabled = set_autostart_enabled(true);
    ASSERT_TRUE(enabled) << enabled.error().message;
    // This test program is no desktop program: the entry starts the one beside it.
    auto desktop = fs::read_symlink("/proc/self/exe").parent_path() / "quenfold";
    EXPECT_TRUE(enabled->enabled);
    EXPECT_EQ(enabled->command, command_for(desktop));
    auto text = qf::test::read_text(entry());
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\nType=Application\n"));
    // The newlines on both sides pin the whole line, so a further argument after the switch would
    // fail the test.
    EXPECT_NE(text.find("\nExec=" + command_for(desktop) + "\n"), std::string::npos);

    auto disabled = set_autostart_enabled(false);
    ASSERT_TRUE(disabled);
    // Disabling deletes the file; it does not leave an entry marked Hidden=true.
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_EQ(qf::dump_compact(autostart_status_to_json(*disabled)),
        R"({"enabled":false,"command":null,"error":null})");
    EXPECT_TRUE(set_autostart_enabled(false)); // nothing to remove is no error
}

// A re-sync is set_autostart_enabled(true) over an entry that is already there. The entry keeps
// its place if it is enabled, names an existing desktop program and carries the switch; otherwise
// the program found by the search takes over.
TEST_F(Autostart, ReSyncKeepsAGoodEntryAndMendsAWorseOne)
{
    auto desktop = fs::read_symlink("/proc/self/exe").parent_path() / "quenfold";
    // Not on PATH yet, so in the cases below this copy is kept only because the entry names it.
    auto installed = make_installed(root() / "usr");
    auto other_build = root() / "other-build" / "bin" / "quenfold";
    // No desktop file is written under this prefix, so this is a build's copy and not an installed
    // one.
    make_program(other_build);
    struct Case {
        std::string name;
        std::string exec; // the entry's Exec line as found
        std::string command; // the command after the re-sync
    };
    // Where exec and command are equal the entry must stay; elsewhere the command falls to
    // desktop, the search's answer while PATH leads nowhere.
    std::vector<Case> const cases {
        { "an installed copy stays", command_for(installed), command_for(installed) },
        { "another build's copy stays", command_for(other_build), command_for(other_build) },
        { "the same program stays", command_for(desktop), command_for(desktop) },
        { "a program that is gone is replaced", command_for(root() / "gone" / "quenfold"),
            command_for(desktop) },
        { "the bridge is replaced", command_for(desktop.parent_path() / "qfd-bridge"), command_for(desktop) },
        { "an entry without the switch is replaced", "\"" + installed.string() + "\"", command_for(desktop) },
        { "a broken quote is replaced", "\"" + installed.string() + " --qfd-autostart",
            command_for(desktop) },
    };
    for (auto const& c : cases) {
        // Name=Q is a marker that a freshly written entry does not carry. For the installed copy
        // it must survive the re-sync; for the program that is gone it must vanish with the old
        // text.
        qf::test::write_text(entry(), "[Desktop Entry]\nType=Application\nName=Q\nExec=" + c.exec + "\n");
        auto synced = set_autostart_enabled(true);
        ASSERT_TRUE(synced) << c.name << ": " << synced.error().message;
        EXPECT_EQ(synced->command, c.command) << c.name;
        // A kept entry is not rewritten at all.
        bool kept = c.command == c.exec;
        EXPECT_EQ(qf::test::read_text(entry()).find("Name=Q\n") != std::string::npos, kept) << c.name;
    }
    // A disabled entry is written anew even when it names a good program.
    qf::test::write_text(
        entry(), "[Desktop Entry]\nType=Application\nExec=" + command_for(installed) + "\nHidden=true\n");
    // Hidden=true turns the entry off, so the installed copy it names gives it no claim to stay,
    // though the same Exec was kept in the first case.
    EXPECT_EQ(set_autostart_enabled(true).value().command, command_for(desktop));
    // With an installed copy on PATH, the entry names it and a build's copy no longer keeps its place.
    ::setenv("PATH", (root() / "usr" / "bin").c_str(), 1);
    // The same command was kept in the table above; only PATH differs now, which shows that an
    // installed copy outranks a build's.
    qf::test::write_text(
        entry(), "[Desktop Entry]\nType=Application\nExec=" + command_for(other_build) + "\n");
    EXPECT_EQ(set_autostart_enabled(true).value().command, command_for(installed));
}

// The running program and the search path are passed as arguments here, so this test needs no
// fixture to change PATH.
TEST(AutostartProgram, TheDesktopProgramIsFoundBesideOrInstalled)
{
    auto root = qf::test::make_temp_dir("programs");
    auto build = root / "build" / "bin";
    make_program(build / "qfd-ipc");
    make_program(build / "quenfold");
    auto installed = make_installed(root / "usr");
    auto local = make_installed(root / "home" / ".local");
    make_program(root / "plain" / "quenfold"); // on PATH but not installed
    make_program(root / "mode" / "bin" / "quenfold", fs::perms(0644));
    // With the desktop file in place, the copy under mode can be refused only for its missing
    // execute permission.
    qf::test::write_text(root / "mode" / "share" / "applications" / "com.quenfold.app.desktop", "");
    auto no_desktop = root / "lonely" / "bin";
    make_program(no_desktop / "qfd-bridge");

    // An empty found means that no program is expected; installed is then not compared.
    struct Case {
        std::string name;
        fs::path running;
        std::string search_path;
        std::optional<fs::path> found;
        bool installed;
    };
    // Puts a colon between folders and none before the first: /r/plain and /r/usr/bin give
    // /r/plain:/r/usr/bin.
    auto joined = [](std::initializer_list<fs::path> folders) {
        std::string out;
        for (auto const& f : folders)
            out += (out.empty() ? "" : ":") + f.string();
        return out;
    };
    // In the third case plain is skipped for want of a desktop file and mode/bin for its 0644
    // program, so usr/bin, last on the path, is taken. In the fifth the running program's own
    // prefix is an installed one and wins over the copy on PATH.
    std::vector<Case> const cases {
        { "beside a build's program", build / "qfd-ipc", "", build / "quenfold", false },
        { "the running desktop program itself", build / "quenfold", "", build / "quenfold", false },
        { "an installed copy on PATH wins over a build's", build / "qfd-ipc",
            joined({ root / "plain", root / "mode" / "bin", root / "usr" / "bin" }), installed, true },
        { "PATH order among installed copies", build / "qfd-ipc",
            joined({ local.parent_path(), installed.parent_path() }), local, true },
        { "an installed program names its own copy", root / "usr" / "bin" / "qfd-bridge",
            joined({ local.parent_path() }), installed, true },
        { "relative PATH folders are skipped", build / "qfd-ipc", "usr/bin:", build / "quenfold", false },
        { "nothing beside and nothing installed", no_desktop / "qfd-bridge", joined({ root / "plain" }),
            std::nullopt, false },
    };
    for (auto const& c : cases) {
        // Run from root, the relative folder usr/bin would lead to a real installed copy, so that
        // case passes only if the search skips it. From another folder it would prove nothing.
        auto previous = fs::current_path();
        fs::current_path(root);
        auto found = find_desktop_program(c.running, c.search_path);
        // Put back before the assertions, because a failing ASSERT leaves the test at once.
        fs::current_path(previous);
        ASSERT_EQ(found.has_value(), c.found.has_value()) << c.name;
        if (found) {
            EXPECT_EQ(found->path, *c.found) << c.name;
            EXPECT_EQ(found->installed, c.installed) << c.name;
        }
    }
    // A bare name in an entry is looked up on the search path.
    auto bare = autostart_program_of(
        "quenfold --qfd-autostart", joined({ root / "plain", installed.parent_path() }));
    ASSERT_TRUE(bare);
    // The first match on the path counts here even without a desktop file, whereas
    // find_desktop_program passes over the same copy.
    EXPECT_EQ(bare->path, root / "plain" / "quenfold");
    EXPECT_FALSE(bare->installed);
}

TEST(AutostartEntry, ExecArgumentsFollowTheDesktopEntryQuoting)
{
    struct Case {
        std::string exec;
        std::optional<std::vector<std::string>> args;
    };
    // Outside quotes a run of spaces separates once, %U is dropped and %% becomes one percent
    // sign, while "" still yields an empty argument. Inside quotes a backslash gives the character
    // after it. An unclosed quote or text right after a closing one makes the whole line invalid,
    // but an empty line is merely an empty list.
    std::vector<Case> const cases {
        { R"("/a b/q" --qfd-autostart)", std::vector<std::string> { "/a b/q", "--qfd-autostart" } },
        { R"(/usr/bin/q  %U --x "")", std::vector<std::string> { "/usr/bin/q", "--x", "" } },
        { R"("/o\$x\\y\"z\`" 100%%)", std::vector<std::string> { "/o$x\\y\"z`", "100%" } },
        { R"("/a b)", std::nullopt },
        { R"("/a"b)", std::nullopt },
        { "", std::vector<std::string> {} },
    };
    for (auto const& c : cases)
        EXPECT_EQ(desktop_exec_arguments(c.exec), c.args) << c.exec;
}

TEST_F(Autostart, StatusReportsWhatIsOnDisk)
{
    struct Case {
        std::string text;
        std::string status;
    };
    // An entry counts as enabled only with Type=Application in the [Desktop Entry] group and
    // neither switch turning it off. An empty Exec still counts and gives an empty command, not
    // null. The last case ends without a newline and must be read whole.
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
    // A folder in the entry's place makes both reading and deleting fail; the file from the last
    // case has to go first.
    fs::create_directories(entry());
    // The raw string needs its x delimiter, since the text itself contains a closing parenthesis
    // followed by a quote.
    EXPECT_EQ(status(),
        R"x({"enabled":false,"command":null,"error":"RegQueryValueExW data failed: Is a directory (os error 21)"})x");
    // A failed read is reported inside the status, but a failed removal comes back as an error.
    auto removed = set_autostart_enabled(false);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().message, "RegDeleteValueW failed: Is a directory (os error 21)");
}

TEST(AutostartEntry, ExecLineIsQuotedAndEscaped)
{
    auto text = autostart_entry_text("/opt/a b/$x\\y%z\"q").value();
    EXPECT_NE(text.find("\nExec=\"/opt/a b/\\\\$x\\\\\\\\y%%z\\\\\"q\" --qfd-autostart\n"), std::string::npos)
        << text;
    // The line break would end the Exec line and start a second one, so no text is produced for
    // such a path.
    EXPECT_FALSE(autostart_entry_text("/opt/a\nExec=/bin/evil"));
}

TEST_F(Autostart, CommandsThroughTheDriver)
{
    qf::process::RunOptions run_options;
    run_options.timeout = std::chrono::seconds(60);
    auto run = [&](std::vector<std::string> args, std::string path_env) {
        qf::process::SpawnOptions options;
        options.argv = { (qf::test::build_bin_dir() / "qfd-ipc").string() };
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        // The child gets its own PATH for each run, so this process's PATH need not change between
        // steps.
        options.env_set = { { "PATH", path_env } };
        return qf::process::run(options, run_options).value();
    };
    auto no_path = (root() / "no-such-folder").string();
    // The headless driver writes the entry for the desktop program beside it, never for itself.
    auto desktop = (qf::test::build_bin_dir() / "quenfold").string();
    auto on = run({ "autostart_set_enabled", R"({"enabled":true})" }, no_path);
    auto expected = qf::Json { { "enabled", true }, { "command", "\"" + desktop + "\" --qfd-autostart" },
        { "error", nullptr } };
    EXPECT_EQ(on.out, qf::dump_compact(expected) + "\n");
    // A new process reads back what the one before wrote.
    EXPECT_EQ(run({ "autostart_status" }, no_path).out, on.out);
    EXPECT_EQ(run({ "autostart_set_enabled", "{}" }, no_path).err,
        "invalid args `enabled` for command `autostart_set_enabled`: command autostart_set_enabled missing "
        "required key enabled\n");
    // An installed copy on PATH takes the entry over; the build's own re-sync then leaves it.
    auto installed = make_installed(root() / "usr");
    auto installed_on
        = run({ "autostart_set_enabled", R"({"enabled":true})" }, installed.parent_path().string());
    EXPECT_EQ(installed_on.out,
        qf::dump_compact(
            qf::Json { { "enabled", true }, { "command", command_for(installed) }, { "error", nullptr } })
            + "\n");
    EXPECT_EQ(run({ "autostart_set_enabled", R"({"enabled":true})" }, no_path).out, installed_on.out);
    EXPECT_EQ(run({ "autostart_set_enabled", R"({"enabled":false})" }, no_path).out,
        R"({"enabled":false,"command":null,"error":null})"
        "\n");
}

} // namespace
