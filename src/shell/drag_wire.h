#pragma once

// The drag-focus rules wired to a window system: pointer, focus and leave events of window "main" go in,
// the press timer, the clock and the native drag come from the window system. No GTK here, so the wiring
// is tested with a fake window system and a fake clock; the GTK window supplies the real ones.

#include "common/json.h"
#include "drag_focus/drag_focus.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qf::shell {

using drag_focus::WindowId;

// What the window system does for the wiring; everything on the window's thread.
class DragWindowSystem {
public:
    virtual ~DragWindowSystem() = default;
    virtual WindowId main_window() = 0;
    virtual WindowId foreground_window() = 0; // 0 when unknown
    virtual WindowId top_level_of(WindowId window) = 0;
    // The pointer's screen position and the left button read from the device now, when it can be read.
    virtual std::optional<std::pair<int, int>> query_pointer() = 0;
    virtual std::optional<bool> query_left_button() = 0;
    virtual std::pair<int, int> drag_threshold() = 0;
    virtual void set_no_activate(bool on) = 0;
    virtual void set_foreground() = 0; // activates the main window
    // A repeating timer; start while one runs keeps the running one.
    virtual void start_timer(unsigned interval_ms, std::function<void()> tick) = 0;
    virtual void stop_timer() = 0;
    // Runs the native drag of text/uri-list until it ends, showing `image` when given; an error is a
    // failure to start it.
    virtual Result<drag_focus::DragResult> run_native_drag(
        std::vector<std::string> const& uris, drag_focus::DragMode mode, drag_focus::DragImage const* image)
        = 0;
};

using Clock = std::function<std::uint64_t()>; // milliseconds since 1970-01-01 UTC

// The page's drag-out request {"item": [paths], "image": data URL or image file path, "options":
// {"mode": "copy"|"move"}}: paths taken as sent, an image given as "data:…;base64,…" decoded to its bytes.
// An image that is neither (or whose base64 is broken) leaves the drag without one.
struct PageDragRequest {
    std::vector<std::string> paths;
    std::optional<drag_focus::DragImage> image;
    drag_focus::DragMode mode { drag_focus::DragMode::Copy };
};
Result<PageDragRequest> read_page_drag_request(Json const& args);

std::uint64_t system_clock_ms();

class DragWire final : public drag_focus::DragHost {
public:
    static constexpr unsigned PRESS_TIMER_MS = 16;

    DragWire(DragWindowSystem& system, drag_focus::OutboundPaths& paths, Clock clock,
        std::function<void()> emit_promote);

    drag_focus::DragFocus& focus() { return m_focus; }
    void install() { m_focus.install(m_system.main_window()); }

    // Events of window "main" (root coordinates).
    void on_button_press(unsigned button, int x_root, int y_root);
    void on_button_release(unsigned button, int x_root, int y_root);
    void on_motion(int x_root, int y_root);
    // The pointer left the window: a held drag is looked at at once rather than on the next tick.
    void on_leave(int x_root, int y_root);
    void on_focus_change(bool active);

    // DragHost
    WindowId foreground_window() override { return m_system.foreground_window(); }
    bool is_ours(WindowId window) override;
    std::optional<std::pair<int, int>> cursor_position() override;
    std::pair<int, int> drag_threshold() override { return m_system.drag_threshold(); }
    bool left_button_down() override;
    void set_no_activate(WindowId, bool on) override { m_system.set_no_activate(on); }
    void start_press_timer() override;
    void stop_press_timer() override;
    void set_foreground(WindowId) override { m_system.set_foreground(); }
    // The X window system lets no client hold another program's window in front or lock activation;
    // the guard's state is still kept, so only the window calls are empty.
    void lock_foreground(bool) override { }
    void keep_in_front(WindowId, WindowId) override { }
    WindowId top_level_of(WindowId window) override { return m_system.top_level_of(window); }
    Result<drag_focus::DragResult> run_drag_loop(std::vector<std::string> const& paths,
        drag_focus::DragMode mode, drag_focus::DragImage const* image) override;
    void emit_promote() override;
    void diagnostic(std::string const& line) override;
    std::uint64_t now_ms() override { return m_clock(); }

private:
    DragWindowSystem& m_system;
    Clock m_clock;
    std::function<void()> m_emit_promote;
    drag_focus::DragFocus m_focus;
    bool m_button_held { false };
    std::optional<std::pair<int, int>> m_pointer;
    bool m_timer_running { false };
};

} // namespace qf::shell
