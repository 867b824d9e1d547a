/*
 * Drives the DragFocus state machine against a fake window system, so no real window, pointer or
 * clock is involved. The fixture installs it on MAIN while OTHER is in front; press, move_by and
 * release first change what the fake reports and then deliver the event or timer tick that makes
 * the machine look. Paths armed in OutboundPaths are what a gesture picks up when it becomes a
 * drag. The last test goes through the command table instead.
 */
#include "command_call.h"
#include "drag_focus/commands.h"
#include "drag_focus/drag_focus.h"
#include "fixture.h"

#include <gtest/gtest.h>

using namespace qf::drag_focus;

namespace {

// MAIN and CHILD count as our windows, with MAIN the top level of CHILD; OTHER belongs to another
// program.
constexpr WindowId MAIN = 100, CHILD = 101, OTHER = 200;

// The window system as the state machine sees it, recording what it was asked to do.
struct FakeHost final : DragHost {
    // Starts as the other program, so install finds our window in the background.
    WindowId foreground { OTHER };
    std::pair<int, int> cursor { 10, 10 };
    std::pair<int, int> threshold { 4, 4 };
    bool button { false };
    bool no_activate { false };
    bool timer { false };
    // Time stands still unless a test adds to it.
    std::uint64_t now { 1'000'000 };
    std::vector<WindowId> foreground_set;
    std::vector<std::vector<std::string>> drags;
    std::vector<DragMode> modes;
    // When set, run_drag_loop fails with this text before it records anything, so drags holds
    // successful starts only.
    std::optional<std::string> drag_failure;
    std::vector<std::string> lines;
    int promotes { 0 };
    int fronts { 0 };
    bool locked { false };

    WindowId foreground_window() override { return foreground; }
    bool is_ours(WindowId w) override { return w == MAIN || w == CHILD; }
    std::optional<std::pair<int, int>> cursor_position() override { return cursor; }
    std::pair<int, int> drag_threshold() override { return threshold; }
    bool left_button_down() override { return button; }
    void set_no_activate(WindowId, bool on) override { no_activate = on; }
    void start_press_timer() override { timer = true; }
    void stop_press_timer() override { timer = false; }
    // Also changes what foreground_window reports, so the machine sees the result of its own
    // request.
    void set_foreground(WindowId w) override
    {
        foreground_set.push_back(w);
        foreground = w;
    }
    void lock_foreground(bool lock) override { locked = lock; }
    void keep_in_front(WindowId, WindowId) override { ++fronts; }
    WindowId top_level_of(WindowId w) override { return w == CHILD ? MAIN : w; }
    // Returns at once and leaves the button as it was, so a test still has to call release after a
    // drag.
    qf::Result<DragResult> run_drag_loop(
        std::vector<std::string> const& paths, DragMode mode, qf::drag_focus::DragImage const*) override
    {
        if (drag_failure)
            return qf::Error { *drag_failure };
        drags.push_back(paths);
        modes.push_back(mode);
        return DragResult::Dropped;
    }
    void emit_promote() override { ++promotes; }
    void diagnostic(std::string const& line) override { lines.push_back(line); }
    std::uint64_t now_ms() override { return now; }
};

class DragFocusTest : public qf::test::FileOpsTest {
protected:
    // The file has to exist because a drag start fails for a path that is not on disk.
    void SetUp() override
    {
        FileOpsTest::SetUp();
        file("row.txt");
        focus.install(MAIN);
    }
    void press()
    {
        host.button = true;
        focus.on_press();
    }
    // The offset counts from the starting point 10,10 and not from the last position: move_by(10,
    // 0) and then move_by(11, 0) is one more pixel.
    void move_by(int dx, int dy)
    {
        host.cursor = { 10 + dx, 10 + dy };
        focus.on_press_timer();
    }
    // There is no release event: the next timer tick finds the button up.
    void release()
    {
        host.button = false;
        focus.on_press_timer();
    }
    FakeHost host;
    OutboundPaths paths;
    // Built from host and paths, so it must be declared after them.
    DragFocus focus { host, paths };
};

} // namespace

TEST_F(DragFocusTest, ClickFromTheBackgroundActivatesOnReleaseNotOnPress)
{
    EXPECT_TRUE(host.no_activate); // installed behind another program
    EXPECT_TRUE(focus.on_mouse_activate());
    // The button is set by hand, without on_press: the mouse activation alone has begun the
    // gesture.
    host.button = true;
    EXPECT_TRUE(host.foreground_set.empty());
    // While the button is down the other program keeps the foreground and is remembered as the
    // window to restore.
    EXPECT_TRUE(focus.state().foreground_guard);
    EXPECT_EQ(focus.state().restore_window, OTHER);
    release();
    EXPECT_EQ(host.foreground_set, std::vector<WindowId> { MAIN });
    EXPECT_FALSE(host.timer);
    EXPECT_FALSE(host.no_activate);
}

TEST_F(DragFocusTest, DragPastTheThresholdStartsTheArmedDragAndKeepsTheOtherProgramInFront)
{
    // The empty entry is dropped, so the drag below carries one path.
    paths.arm({ at("row.txt"), "" });
    press();
    // Each axis is measured by itself: 3,3 is about 4.2 pixels away in a straight line, yet
    // neither axis reaches 4.
    move_by(3, 3); // below the threshold: nothing yet
    EXPECT_TRUE(host.drags.empty());
    move_by(4, 0); // exactly the threshold counts
    ASSERT_EQ(host.drags.size(), 1u);
    EXPECT_EQ(host.drags[0], std::vector<std::string> { at("row.txt") });
    EXPECT_EQ(host.modes[0], DragMode::Copy);
    // Starting the drag used up the arming.
    EXPECT_TRUE(paths.peek().empty());
    release();
    EXPECT_TRUE(host.foreground_set.empty()); // no activation after a drag
    // The release ends the whole gesture; a flag left set would carry over into the next press.
    EXPECT_FALSE(focus.state().foreground_guard);
    EXPECT_FALSE(focus.state().drag_gesture_started);
    EXPECT_FALSE(focus.state().click_activation_pending);
    EXPECT_FALSE(host.locked);
    EXPECT_TRUE(host.no_activate); // the other program is still in front
}

TEST_F(DragFocusTest, WithoutArmedPathsNothingStartsAndAPlainClickDropsTheArming)
{
    host.foreground = MAIN;
    host.threshold = { 0, 0 }; // a metric of 0 means one pixel
    press();
    // This one pixel already makes the press a drag gesture, but with nothing armed no drag can
    // start.
    move_by(1, 0);
    EXPECT_TRUE(host.drags.empty());
    // Armed only after that move; the release that follows does not start a drag either.
    paths.arm({ at("row.txt") });
    release();
    EXPECT_TRUE(host.foreground_set.empty());
    EXPECT_EQ(paths.peek().size(), 1u); // a release after a drag gesture keeps them
    // The cursor stays at 11,10 between this press and its release, so this one is a plain click.
    press();
    release();
    EXPECT_TRUE(paths.peek().empty()); // a plain click drops them
}

TEST_F(DragFocusTest, AFailedHostStartRearmsAndPromotesOnEveryTick)
{
    host.drag_failure = "no display";
    paths.arm({ at("row.txt") });
    press();
    // Both ticks lie beyond the threshold and the button stays down, so each one tries again: two
    // promotes and two lines.
    move_by(10, 0);
    move_by(11, 0);
    EXPECT_EQ(host.promotes, 2);
    ASSERT_EQ(host.lines.size(), 2u);
    EXPECT_EQ(host.lines[0], "FIL-45: host-direct OLE start failed: no display");
    // A failed start puts the paths back, which is what lets the next tick try again.
    EXPECT_EQ(paths.peek().size(), 1u);
    // A path removed before the start: the start fails with the file-system text.
    host.drag_failure.reset();
    // The fake host would now succeed, so the error below comes from the check of the path itself.
    std::filesystem::remove(at("row.txt"));
    move_by(12, 0);
    EXPECT_EQ(
        host.lines.back(), "FIL-45: host-direct OLE start failed: No such file or directory (os error 2)");
}

TEST_F(DragFocusTest, OneArmingGivesOneDrag)
{
    paths.arm({ at("row.txt") });
    // Called directly, with no press before it. The second call finds the arming spent and gives
    // NotStarted, which is a result and not an error.
    EXPECT_EQ(*focus.start_drag(MAIN, { at("row.txt") }, DragMode::Move), DragResult::Dropped);
    EXPECT_EQ(host.modes.back(), DragMode::Move);
    EXPECT_EQ(*focus.start_drag(MAIN, { at("row.txt") }, DragMode::Move), DragResult::NotStarted);
    paths.arm({ "" }); // an empty arming still clears the latch
    EXPECT_TRUE(paths.peek().empty());
    EXPECT_EQ(*focus.start_drag(MAIN, { at("row.txt") }, DragMode::Copy), DragResult::Dropped);
    EXPECT_EQ(*focus.start_drag(MAIN, {}, DragMode::Copy), DragResult::NotStarted);
    // Clears the latch again; otherwise the call below would give NotStarted before it looked at
    // the missing path.
    paths.arm({});
    EXPECT_EQ(focus.start_drag(MAIN, { at("gone") }, DragMode::Copy).error().message,
        "No such file or directory (os error 2)");
}

TEST_F(DragFocusTest, RevealOpensAWindowForActivation)
{
    // OTHER is still in front, so without this call the window would stay barred from activation.
    focus.allow_activation_for_reveal();
    EXPECT_FALSE(host.no_activate);
    focus.on_activate(false, OTHER);
    EXPECT_FALSE(host.no_activate); // within 1500 ms
    // The window is over at exactly 1500 ms, not one later.
    host.now += 1500;
    focus.on_activate(false, OTHER);
    EXPECT_TRUE(host.no_activate);
    host.foreground = MAIN;
    focus.on_activate(true); // keyboard activation with the button up
    EXPECT_FALSE(host.no_activate);
}

TEST_F(DragFocusTest, ArmCommandKeepsTrailingBlanksAndClears)
{
    // Each table arms the list it was handed, which its own window's drag host reads.
    OutboundPaths armed, other;
    qf::ipc::CommandTable table, other_table;
    register_commands(table, armed);
    register_commands(other_table, other);
    // Only the leading blank is cut, as a file name may end in one; the entry of blanks alone is
    // dropped.
    EXPECT_EQ(qf::test::call_on(table, "dnd_arm_outbound_paths", { { "paths", { " /a ", "  " } } }).value(),
        nullptr);
    EXPECT_EQ(armed.peek(), std::vector<std::string> { "/a " });
    EXPECT_TRUE(other.peek().empty());
    EXPECT_EQ(qf::test::call_on(table, "dnd_clear_outbound_paths").value(), nullptr);
    EXPECT_TRUE(armed.peek().empty());
    // Compared as text, which also fixes the spelling and order of the keys. Negative positions
    // pass through unchanged.
    EXPECT_EQ(qf::dump_compact(drag_outcome_json(DragResult::Cancel, 3, -4)),
        R"({"result":"Cancel","cursorPos":{"x":3,"y":-4}})");
}
