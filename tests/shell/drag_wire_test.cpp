#include "common/json_full.h"
#include "common/text.h"
#include "shell/drag_wire.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using qf::drag_focus::DragMode;
using qf::drag_focus::DragResult;
using qf::drag_focus::OutboundPaths;
using qf::shell::DragWire;
using qf::shell::WindowId;

constexpr WindowId MAIN = 100;
constexpr WindowId OTHER = 7;

// A window system with no device to ask: only the events tell where the pointer is.
class FakeSystem final : public qf::shell::DragWindowSystem {
public:
    WindowId main_window() override { return MAIN; }
    WindowId foreground_window() override { return foreground; }
    WindowId top_level_of(WindowId window) override { return window; }
    std::optional<std::pair<int, int>> query_pointer() override { return std::nullopt; }
    std::optional<bool> query_left_button() override { return std::nullopt; }
    std::pair<int, int> drag_threshold() override { return threshold; }
    void set_no_activate(bool on) override { no_activate.push_back(on); }
    void set_foreground() override
    {
        ++raised;
        foreground = MAIN;
    }
    void start_timer(unsigned interval_ms, std::function<void()> fn) override
    {
        interval = interval_ms;
        tick = std::move(fn);
    }
    void stop_timer() override { tick = nullptr; }
    void fire()
    {
        auto running = tick; // a tick may stop the timer
        running();
    }
    qf::Result<DragResult> run_native_drag(
        std::vector<std::string> const& uris, DragMode mode, qf::drag_focus::DragImage const*) override
    {
        drags.push_back(uris);
        modes.push_back(mode);
        // The drag loop runs while the timer's tick is in progress: a tick inside it must start nothing.
        if (tick)
            fire();
        return drag_result;
    }

    WindowId foreground { MAIN };
    std::pair<int, int> threshold { 4, 4 };
    std::vector<bool> no_activate;
    int raised { 0 };
    unsigned interval { 0 };
    std::function<void()> tick;
    std::vector<std::vector<std::string>> drags;
    std::vector<DragMode> modes;
    DragResult drag_result { DragResult::Dropped };
};

class DragWireTest : public qf::test::IsolatedTest {
protected:
    FakeSystem system;
    OutboundPaths paths;
    std::uint64_t clock_ms { 1'000'000 };
    int promotes { 0 };
    DragWire wire { system, paths, [this] { return clock_ms; }, [this] { ++promotes; } };
};

TEST(FileUri, EscapesEverythingButUnreservedBytesAndSlashes)
{
    struct Case {
        std::string path, uri;
    } cases[] = {
        { "/home/u/a.txt", "file:///home/u/a.txt" },
        { "/tmp/a b#c%d?e", "file:///tmp/a%20b%23c%25d%3Fe" },
        { "/r\xC3\xA9sum\xC3\xA9/~x_y-z", "file:///r%C3%A9sum%C3%A9/~x_y-z" },
        { "/a\nb", "file:///a%0Ab" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(qf::file_uri(c.path), c.uri) << c.path;
}

TEST_F(DragWireTest, HeldMovePastTheThresholdStartsOneNativeDragOfTheArmedFiles)
{
    auto file = root() / "two words.txt";
    qf::test::write_text(file, "x");
    wire.install();
    paths.arm({ file.string() });
    wire.on_button_press(1, 50, 50);
    ASSERT_TRUE(system.tick) << "a press starts the press timer";
    EXPECT_EQ(system.interval, DragWire::PRESS_TIMER_MS);

    wire.on_motion(53, 47); // below the threshold of 4
    system.fire();
    EXPECT_TRUE(system.drags.empty());
    wire.on_motion(54, 50); // exactly the threshold counts
    system.fire();
    ASSERT_EQ(system.drags.size(), 1u);
    auto resolved = std::filesystem::canonical(file).string();
    EXPECT_EQ(system.drags[0], std::vector<std::string> { qf::file_uri(resolved) });
    EXPECT_EQ(system.modes[0], DragMode::Copy);
    EXPECT_TRUE(paths.peek().empty());
    EXPECT_EQ(promotes, 0);
    auto& state = wire.focus().state();
    EXPECT_FALSE(state.ole_drag_active);
    EXPECT_FALSE(state.drag_gesture_started);

    // The drag's grab took the release: with no device to ask, the next tick ends the press quietly.
    wire.on_motion(90, 90);
    system.fire();
    EXPECT_EQ(system.drags.size(), 1u);
    EXPECT_FALSE(system.tick) << "the end of the press stops the timer";
    EXPECT_EQ(system.raised, 0);
    wire.on_button_release(1, 90, 90);
    // Other buttons are not presses for the drag rules.
    wire.on_button_press(3, 10, 10);
    EXPECT_FALSE(system.tick);
}

TEST_F(DragWireTest, LeavingTheWindowWithAFailingStartPromotesAtOnceAndRearms)
{
    auto gone = (root() / "gone.txt").string();
    wire.install();
    paths.arm({ gone });
    wire.on_button_press(1, 20, 20);
    testing::internal::CaptureStderr();
    wire.on_leave(-3, 20); // no tick needed
    wire.on_leave(-8, 20);
    auto err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
        "FIL-45: host-direct OLE start failed: No such file or directory (os error 2)\n"
        "FIL-45: host-direct OLE start failed: No such file or directory (os error 2)\n");
    EXPECT_EQ(promotes, 2);
    EXPECT_TRUE(system.drags.empty());
    EXPECT_EQ(paths.peek(), std::vector<std::string> { gone }) << "the paths are armed again";

    // A release after the drag gesture keeps them; a plain click drops them.
    wire.on_button_release(1, -8, 20);
    EXPECT_EQ(paths.peek(), std::vector<std::string> { gone });
    wire.on_button_press(1, 20, 20);
    wire.on_button_release(1, 20, 20);
    EXPECT_TRUE(paths.peek().empty());

    // Leaving without a press, or with nothing armed, starts nothing.
    wire.on_leave(-3, 20);
    wire.on_button_press(1, 20, 20);
    wire.on_leave(-30, 20);
    EXPECT_EQ(promotes, 2);
    EXPECT_TRUE(system.drags.empty());
}

TEST_F(DragWireTest, ClickFromTheBackgroundActivatesOnReleaseAndTheClockGatesNoActivate)
{
    system.foreground = OTHER;
    wire.install();
    EXPECT_EQ(system.no_activate, std::vector<bool> { true }) << "behind another program at installation";
    EXPECT_EQ(wire.focus().state().last_external_foreground, OTHER);

    wire.on_button_press(1, 5, 5);
    EXPECT_EQ(system.raised, 0) << "the press does not bring the window forward";
    EXPECT_EQ(wire.focus().state().restore_window, OTHER);
    wire.on_button_release(1, 5, 5);
    EXPECT_EQ(system.raised, 1) << "the release does";

    // After a reveal, losing activation within 1500 ms (by the injected clock) applies nothing.
    system.no_activate.clear();
    wire.focus().allow_activation_for_reveal();
    system.foreground = OTHER;
    clock_ms += 1499;
    wire.on_focus_change(false);
    EXPECT_EQ(system.no_activate, std::vector<bool> { false });
    clock_ms += 1;
    wire.on_focus_change(false);
    EXPECT_EQ(system.no_activate, (std::vector<bool> { false, true }));
    EXPECT_EQ(wire.focus().state().last_external_foreground, OTHER);
    // Activation with the button up (keyboard, task switcher) clears it again.
    system.foreground = MAIN;
    wire.on_focus_change(true);
    EXPECT_EQ(system.no_activate.back(), false);
}

// The page's drag request: paths as sent, the mode by its name, an image as decoded data-URL bytes or as a
// file path; a broken image leaves the drag without one, a broken item list refuses the request.
TEST(PageDragRequest, ReadsPathsModeAndImage)
{
    auto read
        = [](char const* text) { return qf::shell::read_page_drag_request(qf::parse_json(text).value()); };
    auto moved = read(
        R"({"item":[" a.txt","/b"],"image":"data:image/png;base64,iVBORw==","options":{"mode":"move"}})");
    ASSERT_TRUE(moved) << moved.error().message;
    EXPECT_EQ(moved->paths, (std::vector<std::string> { " a.txt", "/b" }));
    EXPECT_EQ(moved->mode, DragMode::Move);
    ASSERT_TRUE(moved->image);
    EXPECT_EQ(moved->image->bytes, (std::vector<std::uint8_t> { 0x89, 'P', 'N', 'G' }));
    EXPECT_TRUE(moved->image->path.empty());

    auto copied = read(R"({"item":["/c"],"image":"/usr/share/icons/x.png","options":{"mode":"copy"}})");
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->mode, DragMode::Copy);
    ASSERT_TRUE(copied->image);
    EXPECT_EQ(copied->image->path, "/usr/share/icons/x.png");

    for (auto const* no_image : { R"({"item":["/c"],"image":"data:image/png;base64,@@@@"})",
             R"({"item":["/c"],"image":"data:image/png,plain"})",
             R"({"item":["/c"],"image":null,"options":{}})" }) {
        auto request = read(no_image);
        ASSERT_TRUE(request) << no_image;
        EXPECT_FALSE(request->image) << no_image;
        EXPECT_EQ(request->mode, DragMode::Copy) << no_image;
    }
    for (auto const* refused : { R"({})", R"({"item":"/c"})", R"({"item":["/c",1]})" })
        EXPECT_FALSE(read(refused)) << refused;
}

} // namespace
