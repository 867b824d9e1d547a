/*
 * Covers how the adapter finds and starts other programs and how it kills a process tree. The
 * LinuxPrograms tests put shell scripts on a private PATH, let the adapter detect and start them,
 * and then read back the working folder and arguments each script recorded, so no real terminal or
 * editor opens. Fakes must exist before the detect call that should find them. The process tree
 * test stands apart: it starts a real helper with a child of its own and watches both through
 * /proc.
 */
#include "common/process.h"
#include "platform/linux/linux_adapter.h"
#include "platform/terminals.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using qf::platform::DetectedApp;
using qf::platform::TerminalLaunch;
using qf::platform::linux_host::LinuxPlatformAdapter;
using Strings = std::vector<std::string>;

// Fake programs on a private PATH. Each records its working folder and arguments, one per line, in
// "<name>.args" beside it, and exits with the code in "<name>.exit" (0 when absent).
class LinuxPrograms : public qf::test::IsolatedTest {
protected:
    // PATH is narrowed to m_bin, so a program counts as installed there only after a test has
    // called fake for it. XDG_DATA_DIRS is pointed below root() so that the machine's own desktop
    // entries do not leak into the results.
    void SetUp() override
    {
        IsolatedTest::SetUp();
        m_bin = root() / "bin";
        std::filesystem::create_directories(m_bin);
        // The value is copied because setenv may invalidate the pointer from getenv, and an unset
        // PATH becomes "" because a std::string cannot be built from null.
        m_saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", m_bin.c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (root() / "system-share").c_str(), 1);
        // These two are the real tools, linked in because the elevated command line names them by
        // their path in this folder.
        for (auto const* tool : { "env", "setsid" })
            std::filesystem::create_symlink(std::filesystem::path("/usr/bin") / tool, m_bin / tool);
    }
    void TearDown() override
    {
        ::setenv("PATH", m_saved_path.c_str(), 1);
        ::unsetenv("XDG_DATA_DIRS");
    }

    std::filesystem::path fake(std::string const& name, std::filesystem::path folder = {})
    {
        // An empty folder stands for m_bin, since a default argument cannot refer to a member of
        // the object.
        if (folder.empty())
            folder = m_bin;
        auto path = folder / name;
        // The script sets its own PATH because the inherited one holds neither mv nor cat. It
        // writes to a temporary name and renames it, so a reader that waits for "<name>.args"
        // never sees half a record.
        qf::test::write_text(path,
            "#!/bin/sh\n"
            "PATH=/usr/bin:/bin\n"
            "{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$0.args.tmp\"\n"
            "mv \"$0.args.tmp\" \"$0.args\"\n"
            "[ -f \"$0.exit\" ] && exit $(cat \"$0.exit\")\n"
            "exit 0\n");
        std::filesystem::permissions(path, std::filesystem::perms(0755));
        return path;
    }

    // The recorded lines of a fake, waiting for a detached start to get there.
    static Strings recorded(std::filesystem::path const& program)
    {
        auto file = program.string() + ".args";
        (void)qf::test::wait_until([&] { return std::filesystem::exists(file); });
        Strings lines;
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    std::filesystem::path const& bin() const { return m_bin; }

    // Constructed with the fixture, before SetUp changes PATH, so the tests rely on the adapter
    // reading the environment when it is called.
    LinuxPlatformAdapter adapter;

private:
    std::filesystem::path m_bin;
    std::string m_saved_path;
};

TEST_F(LinuxPrograms, TerminalsAreFoundOnPathAndStartInTheFolder)
{
    auto gnome = fake("gnome-terminal");
    auto kitty = fake("kitty");
    auto xterm = fake("xterm");
    // Known terminals are listed in a fixed order whether installed or not, and a missing one has
    // no path. The indexes below depend on that order: 1 is gnome-terminal, 2 konsole, 4 kitty and
    // 6 xterm.
    auto terminals = adapter.detect_terminals();
    Strings ids;
    for (auto const& t : terminals) {
        ids.push_back(t.id);
        EXPECT_FALSE(t.supports_elevation); // no pkexec here
    }
    EXPECT_EQ(ids,
        (Strings { "x-terminal-emulator", "gnome-terminal", "konsole", "xfce4-terminal", "kitty", "alacritty",
            "xterm" }));
    EXPECT_EQ(terminals[1].path, gnome.string());
    EXPECT_EQ(terminals[2].path, std::nullopt);
    auto rows = qf::platform::list_terminal_apps(adapter);
    ASSERT_EQ(rows.size(), terminals.size());
    EXPECT_EQ(rows[1].id, "gnome-terminal");
    EXPECT_TRUE(rows[1].available);
    EXPECT_FALSE(rows[2].available);

    // A folder name with quotes, blanks and shell syntax is one argument and the working folder.
    auto folder = root() / "it's a $(folder) ; x";
    std::filesystem::create_directories(folder);
    // Each terminal is told the folder in its own way: one joined option for gnome-terminal, two
    // separate arguments for kitty and nothing for xterm, which just inherits the working folder.
    // All three must be started in the folder itself.
    ASSERT_EQ(adapter.open_terminal_at(terminals[1], folder, false).value(), TerminalLaunch::Launched);
    EXPECT_EQ(recorded(gnome), (Strings { folder.string(), "--working-directory=" + folder.string() }));
    ASSERT_TRUE(adapter.open_terminal_at(terminals[4], folder, false));
    EXPECT_EQ(recorded(kitty), (Strings { folder.string(), "--directory", folder.string() }));
    ASSERT_TRUE(adapter.open_terminal_at(terminals[6], folder, false));
    EXPECT_EQ(recorded(xterm), (Strings { folder.string() }));

    auto absent = adapter.open_terminal_at(terminals[2], folder, false);
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error().message, "Terminal not available: konsole");
    // The explicit length keeps the NUL inside the string. As a C string it would end early and
    // name "/tmp", a different folder from the one asked for.
    EXPECT_FALSE(adapter.open_terminal_at(terminals[1], std::string("/tmp\0x", 6), false));
    auto missing_folder = adapter.open_terminal_at(terminals[1], root() / "nowhere", false);
    ASSERT_FALSE(missing_folder);
    EXPECT_EQ(missing_folder.error().message,
        "Could not launch GNOME Terminal for " + (root() / "nowhere").string());
}

TEST_F(LinuxPrograms, ElevatedTerminalGoesThroughPkexec)
{
    auto gnome = fake("gnome-terminal");
    // Having pkexec on PATH is what turns supports_elevation on, so this fake has to be made
    // before the terminals are detected.
    auto pkexec = fake("pkexec");
    auto terminals = adapter.detect_terminals();
    EXPECT_TRUE(terminals[1].supports_elevation);
    auto folder = root() / "My Files";
    std::filesystem::create_directories(folder);

    ASSERT_EQ(adapter.open_terminal_at(terminals[1], folder, true).value(), TerminalLaunch::Launched);
    // Index 0 is the folder pkexec ran in; the target folder travels as an option of env instead.
    // Only the first two arguments and the last four are pinned, which leaves room for others
    // between them.
    auto args = recorded(pkexec);
    ASSERT_GE(args.size(), 5u);
    EXPECT_EQ(args[1], (bin() / "env").string());
    EXPECT_EQ(args[2], "--chdir=" + folder.string());
    // With -f, setsid forks before running the terminal, so pkexec can return its exit code while
    // the window stays open.
    Strings tail(args.end() - 4, args.end());
    EXPECT_EQ(tail,
        (Strings {
            (bin() / "setsid").string(), "-f", gnome.string(), "--working-directory=" + folder.string() }));

    // The exit code of pkexec decides the outcome: 126 is a cancelled launch and not an error,
    // while 127 is reported as a failure.
    qf::test::write_text(pkexec.string() + ".exit", "126\n"); // the prompt was dismissed
    EXPECT_EQ(adapter.open_terminal_at(terminals[1], folder, true).value(), TerminalLaunch::Cancelled);
    qf::test::write_text(pkexec.string() + ".exit", "127\n");
    auto refused = adapter.open_terminal_at(terminals[1], folder, true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Could not launch GNOME Terminal for " + folder.string());
}

TEST_F(LinuxPrograms, OpenToolsFromPathDesktopEntriesAndToolbox)
{
    auto code = fake("code");
    auto chrome_folder = root() / "opt" / "google chrome";
    std::filesystem::create_directories(chrome_folder);
    auto chrome = fake("chrome", chrome_folder);
    auto apps = root() / "data" / "applications";
    // The quoted Exec path contains a blank, the "%U" placeholder must be dropped, and the Exec
    // line of the later action group must not replace the main one.
    qf::test::write_text(apps / "google-chrome.desktop",
        "[Desktop Entry]\nName=Google Chrome\nExec=\"" + chrome.string()
            + "\" %U\n[Desktop Action new]\nExec=nothing\n");
    // A flatpak entry starts the launcher flatpak exports for the application.
    auto flatpak = fake("flatpak");
    auto exports = root() / "data" / "flatpak" / "exports" / "bin";
    std::filesystem::create_directories(exports);
    auto vlc = fake("org.videolan.VLC", exports);
    // The application id has to be told apart from the run options before it and the "@@u %U @@"
    // markers after it.
    qf::test::write_text(apps / "vlc.desktop",
        "[Desktop Entry]\nExec=" + flatpak.string()
            + " run --branch=stable --command=vlc org.videolan.VLC @@u %U @@\n");
    qf::test::write_text(apps / "windsurf.desktop", "[Desktop Entry]\nExec=env FOO=1 windsurf\n");
    // The Exec target exists and can be run, so only Hidden=true can account for edge not being
    // found.
    qf::test::write_text(
        apps / "microsoft-edge.desktop", "[Desktop Entry]\nExec=" + code.string() + "\nHidden=true\n");
    auto channel = root() / "data" / "JetBrains" / "Toolbox" / "apps" / "IDEA-U" / "ch-0";
    // The newest version is created neither first nor last, so picking by creation order would
    // give the wrong folder.
    for (auto const* version : { "241.1", "241.10.2", "233.9" }) {
        std::filesystem::create_directories(channel / version / "bin");
        fake("idea.sh", channel / version / "bin");
    }
    fake("pycharm", root() / "data" / "JetBrains" / "Toolbox" / "scripts");

    auto tools = adapter.detect_open_tools();
    // Tools are listed whether found or not, so the count does not depend on the fakes.
    ASSERT_EQ(tools.size(), 15u);
    std::map<std::string, std::optional<std::string>> found;
    for (auto const& tool : tools) {
        found[tool.id] = tool.path;
        EXPECT_FALSE(tool.supports_elevation);
    }
    EXPECT_EQ(tools.front().id, "vscode");
    EXPECT_EQ(found["vscode"], code.string());
    EXPECT_EQ(found["chrome"], chrome.string());
    EXPECT_EQ(found["vlc"], vlc.string());
    EXPECT_EQ(found["windsurf"], std::nullopt); // a runner is not the tool itself
    EXPECT_EQ(found["edge"], std::nullopt); // hidden entry
    EXPECT_EQ(found["idea"], (channel / "241.10.2" / "bin" / "idea.sh").string());
    EXPECT_EQ(found["pycharm"], (root() / "data" / "JetBrains" / "Toolbox" / "scripts" / "pycharm").string());
    EXPECT_EQ(found["webstorm"], std::nullopt);

    // Blanks around a configured path are ignored. A known id brings its display name, while an
    // unknown one such as "mytool" serves as its own name.
    auto configured = adapter.open_tool_from_path("vscode", "  " + code.string() + "  ");
    ASSERT_TRUE(configured);
    EXPECT_EQ(configured->path, code.string());
    EXPECT_EQ(configured->name, "Visual Studio Code");
    EXPECT_EQ(adapter.open_tool_from_path("mytool", code.string())->name, "mytool");
    // A folder, an empty path and a path with an inner NUL are all refused. The last would name
    // the real /bin/sh if it were cut at the NUL.
    EXPECT_EQ(adapter.open_tool_from_path("vscode", bin().string()), std::nullopt);
    EXPECT_EQ(adapter.open_tool_from_path("vscode", ""), std::nullopt);
    EXPECT_EQ(adapter.open_tool_from_path("vscode", std::string("/bin/sh\0x", 9)), std::nullopt);
}

TEST_F(LinuxPrograms, SpawnDetachedPassesExtraArgumentsThenTheTarget)
{
    auto code = fake("code");
    DetectedApp app { "vscode", "Visual Studio Code", code.string(), false };
    // The name holds shell syntax and is expected back as one unchanged argument, which shows that
    // no shell parses it.
    auto target = root() / "a project; rm -rf ~";
    ASSERT_TRUE(adapter.spawn_detached(app, target, { "--new-window", "-g" }));
    auto args = recorded(code);
    EXPECT_EQ(Strings(args.begin() + 1, args.end()), (Strings { "--new-window", "-g", target.string() }));

    auto none = adapter.spawn_detached(
        DetectedApp { "vscode", "Visual Studio Code", std::nullopt, false }, target, {});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, "IDE not found: vscode");
    // The program is missing, yet the caller gets the system error, so a detached start still has
    // to report a failed exec.
    auto gone
        = adapter.spawn_detached(DetectedApp { "x", "X", (bin() / "gone").string(), false }, target, {});
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message, "Failed to launch IDE: No such file or directory (os error 2)");
    auto nul = adapter.spawn_detached(app, std::string("/tmp\0; x", 8), {});
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error().message, "Failed to launch IDE: argument contains a NUL byte");
}

// The state letter of /proc/<pid>/stat ('R', 'S', 'T', 'Z', ...), or 0 when the process is gone.
char state_of(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return 0;
    // The program name stands in parentheses and may itself contain blanks or ")", so the last ")"
    // is the one to trust. In "7 (a b) S 1" it is at index 6 and the state letter at index 8.
    auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : 0;
}

// A zombie still answers kill(0); look at its state instead.
bool alive(pid_t pid)
{
    auto state = state_of(pid);
    return state != 0 && state != 'Z';
}

TEST(LinuxProcessTree, KillsTheWholeTreeOnlyWhileTheIdentityHolds)
{
    LinuxPlatformAdapter adapter;
    qf::process::SpawnOptions options;
    options.argv = { (qf::test::build_bin_dir() / "qf-test-helper").string(), "sleep-tree" };
    options.out = qf::process::Stdio::Pipe;
    auto child = qf::process::Child::spawn(options);
    ASSERT_TRUE(child);
    char buffer[32] = {};
    // The read blocks until the helper has printed the grandchild's pid, so both processes exist
    // from here on. One byte is held back so the zeroed buffer stays terminated for atoi.
    ASSERT_GT(::read(child->stdout_pipe().get(), buffer, sizeof buffer - 1), 0);
    pid_t grandchild = std::atoi(buffer);

    auto stale = child->identity();
    stale.start_ticks += 1; // the id now names another process: nothing is killed
    adapter.kill_process_tree(stale);
    // A process that the stale kill reached would be dying, and a dying process never stops: each stops
    // for our own SIGSTOP only when nothing reached it first.
    for (pid_t pid : { child->pid(), grandchild })
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    // Death also ends the wait, so a wrongly killed process does not use up the whole timeout; the
    // two checks for 'T' then tell stopped from dead.
    auto settled = [](pid_t pid) { return state_of(pid) == 'T' || !alive(pid); };
    EXPECT_TRUE(qf::test::wait_until([&] { return settled(child->pid()) && settled(grandchild); }));
    EXPECT_EQ(state_of(child->pid()), 'T');
    EXPECT_EQ(state_of(grandchild), 'T');

    // Both processes are still stopped here, and SIGKILL works on a stopped process without waking
    // it first.
    adapter.kill_process_tree(child->identity());
    auto status = child->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, SIGKILL);
    // The grandchild is not a child of this process and cannot be waited for, so its state is
    // polled until it is gone or a zombie.
    EXPECT_TRUE(qf::test::wait_until([&] { return !alive(grandchild); }));

    adapter.kill_process_tree(qf::process::ProcessIdentity { 0x7ffffff0, 1 }); // no such process: returns
}

} // namespace
