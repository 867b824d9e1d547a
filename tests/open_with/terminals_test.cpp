/*
 * Tests which terminal is picked for a path, what it is started with and which error comes back
 * when none can be. Fake terminals on the private PATH record their working folder and arguments.
 * To show that nothing was started, the tests do not wait for a record but compare this process's
 * children in /proc before and after, having first made it the one that adopts detached programs.
 */
#include "fake_programs.h"
#include "open_with/terminals.h"
#include "platform/platform_adapter.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <sys/prctl.h>
#include <unistd.h>

namespace qf::open_with {

namespace {

namespace fs = std::filesystem;

// The processes whose parent is this one.
std::set<pid_t> own_children()
{
    // Walks the numeric folders of /proc and reads the parent from each process's stat file.
    // Zombies are listed there until they are reaped, so a program that has already ended still
    // counts.
    std::set<pid_t> out;
    std::error_code ec;
    for (auto const& entry : fs::directory_iterator("/proc", ec)) {
        auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        auto stat = test::read_text(entry.path() / "stat");
        // The program name stands in parentheses and may itself contain blanks and parentheses, so
        // the last one marks its end. In "42 (a) b) S 7" it is at 8, and reading from 10 gives
        // state S and parent 7.
        auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        if (fields >> state >> parent && parent == ::getpid())
            out.insert(static_cast<pid_t>(std::stoi(name)));
    }
    return out;
}

// While it lives, this process is the reaper of its orphaned descendants: a program started detached (its
// starter exits at once) becomes a child of this process, running or a zombie, before the start returns.
class AdoptedChildren {
public:
    // The snapshot is taken before adoption is switched on, so children that were already there
    // are not counted as started.
    AdoptedChildren()
        : m_before(own_children())
    {
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    }
    ~AdoptedChildren() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    // A copy's destructor would switch adoption off while the first object still relies on it.
    AdoptedChildren(AdoptedChildren const&) = delete;
    AdoptedChildren& operator=(AdoptedChildren const&) = delete;

    // The children that came since it was made.
    std::set<pid_t> started() const
    {
        std::set<pid_t> out;
        for (auto pid : own_children())
            if (!m_before.contains(pid))
                out.insert(pid);
        return out;
    }

private:
    std::set<pid_t> m_before;
};

class TerminalTest : public test::IsolatedTest {
protected:
    void SetUp() override
    {
        IsolatedTest::SetUp();
        fakes.emplace(root());
        // The space in the folder's name shows whether the path stays one argument.
        folder = root() / "work space";
        fs::create_directories(folder);
        file = folder / "notes.txt";
        test::write_text(file, "x");
    }
    void TearDown() override { fakes.reset(); }
    std::optional<test::FakePrograms> fakes;
    fs::path folder, file;
};

} // namespace

TEST_F(TerminalTest, AFileOpensTheTerminalInItsFolder)
{
    fakes->add("gnome-terminal");
    // An id of blanks only is treated as no id, so the terminal is chosen automatically.
    auto result = open_in_terminal(platform::platform_adapter(), file.string(), std::string("  "), false);
    ASSERT_TRUE(result.success) << result.error.value_or("");
    EXPECT_EQ(result.launcher, "gnome-terminal");
    auto recorded = fakes->wait_for("gnome-terminal");
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->cwd, folder.string());
    EXPECT_EQ(recorded->argv, std::vector<std::string> { "--working-directory=" + folder.string() });

    auto listed = terminal_list_apps(platform::platform_adapter());
    ASSERT_FALSE(listed.empty());
    for (auto const& app : listed)
        EXPECT_EQ(app.available, app.id == "gnome-terminal") << app.id;
}

TEST_F(TerminalTest, AutomaticChoiceSkipsATerminalThatFailsButANamedOneDoesNot)
{
    // This one is found on PATH but cannot start. The automatic choice then moves on to kitty.
    fakes->add_broken("gnome-terminal");
    fakes->add("kitty");
    auto result = open_in_terminal(platform::platform_adapter(), folder.string(), std::nullopt, false);
    ASSERT_TRUE(result.success) << result.error.value_or("");
    EXPECT_EQ(result.launcher, "kitty");
    auto recorded = fakes->wait_for("kitty");
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->argv, (std::vector<std::string> { "--directory", folder.string() }));

    // Kitty is still there and works, but a terminal asked for by id is not replaced by another.
    // The error uses its display name, and no launcher is reported.
    auto named = open_in_terminal(
        platform::platform_adapter(), folder.string(), std::string("gnome-terminal"), false);
    EXPECT_FALSE(named.success);
    EXPECT_EQ(named.error, "Could not launch GNOME Terminal for " + folder.string());
    EXPECT_FALSE(named.launcher);
}

TEST_F(TerminalTest, FailuresNameTheirCause)
{
    // A working terminal is present in all the cases below, so a wrong fallback would show up as a
    // new child.
    fakes->add("kitty");
    auto missing = (root() / "gone").string();
    struct Case {
        std::string path;
        std::optional<std::string> id;
        std::string error;
    };
    // This process adopts what a launch leaves running (a terminal is started detached), so a terminal
    // started by any of the cases below is one of its children by the time the case returns.
    AdoptedChildren adopted;
    // Ids are trimmed, as the message for " xterm " shows, but compared by exact case, so "Kitty"
    // does not match kitty.
    for (auto const& c : {
             Case { "  ", std::nullopt, "Path is empty" },
             Case { missing, std::nullopt, "Path not found: " + missing },
             Case { folder.string(), std::string(" xterm "), "Terminal not available: xterm" },
             Case { folder.string(), std::string("Kitty"), "Terminal not available: Kitty" },
         }) {
        auto result = open_in_terminal(platform::platform_adapter(), c.path, c.id, false);
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.error, c.error);
    }
    EXPECT_EQ(adopted.started(), std::set<pid_t> {}); // no other terminal was started

    fs::remove(fakes->bin() / "kitty");
    auto none = open_in_terminal(platform::platform_adapter(), file.string(), std::nullopt, false);
    // The message names the folder the terminal would have opened in, not the file that was
    // passed.
    EXPECT_EQ(none.error, "Could not launch any terminal for " + folder.string());
}

} // namespace qf::open_with
