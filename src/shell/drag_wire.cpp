/*
 * Sits between the window system, the page's drag requests and the drag-focus logic in m_focus.
 * Window events record the pointer and the left button, then go on to m_focus; m_focus in turn
 * calls back into this object for the cursor, the button, the press timer and the native drag. The
 * recorded values serve as the fallback when the window system cannot be asked.
 */
#include "shell/drag_wire.h"

#include "common/base64.h"
#include "common/json_full.h"
#include "common/text.h"

#include <chrono>
#include <cstdio>

namespace qf::shell {

// Only `item` is mandatory, and one entry that is not a string fails the request. An unusable mode
// or image is no error: the request just keeps its default for it.
Result<PageDragRequest> read_page_drag_request(Json const& args)
{
    PageDragRequest request;
    auto const* item = args.is_object() && args.contains("item") ? &args["item"] : nullptr;
    if (!item || !item->is_array())
        return Error {
            "invalid drag request: expected {\"item\":[paths],\"image\":…,\"options\":{\"mode\":…}}"
        };
    for (auto const& path : *item) {
        if (!path.is_string())
            return Error { "invalid drag request: every item is a path text" };
        request.paths.push_back(path.get<std::string>());
    }
    if (args.contains("options") && args["options"].is_object() && args["options"].contains("mode")
        && args["options"]["mode"].is_string())
        request.mode = drag_focus::drag_mode_from_text(args["options"]["mode"].get<std::string>());
    if (args.contains("image") && args["image"].is_string()) {
        auto text = args["image"].get<std::string>();
        if (text.starts_with("data:")) {
            auto comma = text.find(',');
            // For "data:image/png;base64,AAAA" the header ends before the comma and the rest is
            // decoded. Without a comma, without the base64 mark or with an empty result, the
            // request has no image.
            auto header = std::string_view(text).substr(0, comma == std::string::npos ? 0 : comma);
            if (comma != std::string::npos && header.ends_with(";base64")) {
                if (auto bytes = base64_decode(std::string_view(text).substr(comma + 1));
                    bytes && !bytes->empty())
                    request.image = drag_focus::DragImage { { bytes->begin(), bytes->end() }, {} };
            }
        } else if (!text.empty()) {
            request.image = drag_focus::DragImage { {}, std::move(text) };
        }
    }
    return request;
}

std::uint64_t system_clock_ms()
{
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // A clock set before 1970 gives a negative count, which would wrap to a huge unsigned value.
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

DragWire::DragWire(DragWindowSystem& system, drag_focus::OutboundPaths& paths, Clock clock,
    std::function<void()> emit_promote)
    : m_system(system)
    , m_clock(std::move(clock))
    , m_emit_promote(std::move(emit_promote))
    , m_focus(*this, paths)
{
}

void DragWire::on_button_press(unsigned button, int x_root, int y_root)
{
    m_pointer = std::pair { x_root, y_root };
    if (button != 1)
        return;
    // Set before m_focus hears of the press, so that left_button_down already answers true if it
    // is asked during that call.
    m_button_held = true;
    m_focus.on_press();
}

void DragWire::on_button_release(unsigned button, int x_root, int y_root)
{
    m_pointer = std::pair { x_root, y_root };
    if (button != 1)
        return;
    m_button_held = false;
    m_focus.on_release();
}

void DragWire::on_motion(int x_root, int y_root) { m_pointer = std::pair { x_root, y_root }; }

void DragWire::on_leave(int x_root, int y_root)
{
    m_pointer = std::pair { x_root, y_root };
    // Runs a timer step at once when the pointer leaves during a tracked press, instead of waiting
    // for the next tick. While a drag is already running, nothing is triggered.
    if (m_focus.state().press_tracking && !m_focus.state().ole_drag_active)
        m_focus.on_press_timer();
}

void DragWire::on_focus_change(bool active)
{
    // The foreground window is asked for only when focus was lost; on activation 0 is passed.
    m_focus.on_activate(active, active ? 0 : m_system.foreground_window());
}

bool DragWire::is_ours(WindowId window)
{
    auto main = m_system.main_window();
    // A zero id, or no main window yet, is never ours. A child window counts through its top-level
    // window.
    return window && main && (window == main || m_system.top_level_of(window) == main);
}

std::optional<std::pair<int, int>> DragWire::cursor_position()
{
    if (auto now = m_system.query_pointer())
        return now;
    // The last event's position, which is empty until a first event has come.
    return m_pointer;
}

bool DragWire::left_button_down() { return m_system.query_left_button().value_or(m_button_held); }

void DragWire::start_press_timer()
{
    // The flag makes start and stop harmless to repeat: a second start adds no second timer. The
    // callback captures this object, so it must not fire after the object is gone.
    if (m_timer_running)
        return;
    m_timer_running = true;
    m_system.start_timer(PRESS_TIMER_MS, [this] { m_focus.on_press_timer(); });
}

void DragWire::stop_press_timer()
{
    if (!m_timer_running)
        return;
    m_timer_running = false;
    m_system.stop_timer();
}

// The native drag takes URIs, so each path is converted first. Its result, an error included, is
// passed on unchanged once the button state is reset.
Result<drag_focus::DragResult> DragWire::run_drag_loop(
    std::vector<std::string> const& paths, drag_focus::DragMode mode, drag_focus::DragImage const* image)
{
    std::vector<std::string> uris;
    for (auto const& path : paths)
        uris.push_back(file_uri(path));
    auto result = m_system.run_native_drag(uris, mode, image);
    // The drag's own grab took the button's release; without a device to ask, the button is up now.
    m_button_held = false;
    return result;
}

void DragWire::emit_promote()
{
    if (m_emit_promote)
        m_emit_promote();
}

void DragWire::diagnostic(std::string const& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

} // namespace qf::shell
