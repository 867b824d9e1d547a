#pragma once

// Outbound drag and the focus handling around it, as a state machine over a small host interface: the
// window system (foreground window, cursor, button, no-activate style, press timer, the native drag loop)
// and the clock are injected, so the GTK window and the tests drive the same rules.

#include "common/json.h"
#include "common/result.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qf::drag_focus {

using WindowId = std::uintptr_t; // 0 is no window

enum class DragResult { Dropped, Cancel, NotStarted };
// The drop effect a drag prefers; the drop target still chooses among copy, move and link.
enum class DragMode { Copy, Move };
// "move" prefers moving; anything else copying.
DragMode drag_mode_from_text(std::string_view mode);

// What a drag shows under the pointer: the bytes of an image file, or else the path of one. Only its first
// frame is shown; an image that cannot be read leaves the drag with the window system's own icon.
struct DragImage {
    std::vector<std::uint8_t> bytes;
    std::string path;
};

// The paths the page armed for a host-started drag.
class OutboundPaths {
public:
    void arm(std::vector<std::string> paths); // empty paths dropped; clears the start latch
    void clear();
    std::vector<std::string> take();
    std::vector<std::string> peek() const;
    // One arming gives at most one drag: true for the first start after an arming.
    bool take_start_latch() { return !m_latch.exchange(true); }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_paths;
    std::atomic<bool> m_latch { false };
};

struct DragFocusState {
    std::atomic<bool> ole_drag_active { false };
    std::atomic<bool> drag_gesture_started { false };
    std::atomic<bool> click_activation_pending { false };
    std::atomic<bool> foreground_guard { false };
    std::atomic<WindowId> restore_window { 0 };
    std::atomic<bool> foreground_locked { false };
    std::atomic<WindowId> focus_window { 0 };
    std::atomic<bool> press_tracking { false };
    std::atomic<int> press_x { 0 };
    std::atomic<int> press_y { 0 };
    std::atomic<bool> host_drag_started { false };
    std::atomic<WindowId> last_external_foreground { 0 };
    std::atomic<bool> no_activate_applied { false };
    std::atomic<std::uint64_t> no_activate_not_before_ms { 0 };
};

class DragHost {
public:
    virtual ~DragHost() = default;
    virtual WindowId foreground_window() = 0;
    // The main window, one of its children, or a window whose top-level ancestor is the main window.
    virtual bool is_ours(WindowId window) = 0;
    virtual std::optional<std::pair<int, int>> cursor_position() = 0;
    virtual std::pair<int, int> drag_threshold() = 0; // the system's horizontal and vertical drag distance
    virtual bool left_button_down() = 0;
    virtual void set_no_activate(WindowId main, bool on) = 0;
    virtual void start_press_timer() = 0; // every 16 ms
    virtual void stop_press_timer() = 0;
    virtual void set_foreground(WindowId window) = 0;
    virtual void lock_foreground(bool lock) = 0;
    // Shows target in front without activating it and puts root right behind it.
    virtual void keep_in_front(WindowId root, WindowId target) = 0;
    virtual WindowId top_level_of(WindowId window) = 0;
    // Runs the native drag loop for resolved paths, showing `image` when given; an error is a failure to
    // start it.
    virtual Result<DragResult> run_drag_loop(
        std::vector<std::string> const& paths, DragMode mode, DragImage const* image)
        = 0;
    virtual void emit_promote() = 0; // "qfd://dnd/ole-promote" with a null payload
    virtual void diagnostic(std::string const& line) = 0;
    virtual std::uint64_t now_ms() = 0;
};

class DragFocus {
public:
    DragFocus(DragHost& host, OutboundPaths& paths);

    DragFocusState& state() { return m_state; }

    void install(WindowId main);
    void allow_activation_for_reveal();

    void on_press();
    void on_release();
    void on_press_timer();
    // Window activation: activated (true) or lost (false, with the window that takes it).
    void on_activate(bool activated, WindowId new_foreground = 0);
    // A mouse activation of the main window or a web-view child: true answers "do not activate".
    bool on_mouse_activate();

    bool drag_threshold_exceeded();
    // `image` (or none) is shown under the pointer while the drag runs.
    Result<DragResult> start_drag(WindowId window, std::vector<std::string> const& paths, DragMode mode,
        DragImage const* image = nullptr);
    Result<DragResult> start_host_direct_drag(std::vector<std::string> const& paths);

private:
    WindowId main_window() const { return m_state.focus_window.load(); }
    bool following() const;
    void apply_no_activate();
    void clear_no_activate();
    void reassert_foreground_guard();
    void attach_and_set_foreground(WindowId root, bool enabled, WindowId target);
    void end_drag_focus();

    DragHost& m_host;
    OutboundPaths& m_paths;
    DragFocusState m_state;
};

// The paths made absolute with links resolved; the first that cannot be resolved is the error.
Result<std::vector<std::string>> resolve_drag_paths(std::vector<std::string> const& paths);

// {"result": "Dropped"|"Cancel", "cursorPos": {"x", "y"}}
Json drag_outcome_json(DragResult result, int x, int y);

} // namespace qf::drag_focus
