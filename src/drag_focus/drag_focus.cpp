/*
 * Decides, from presses, timer ticks and activation changes, when the main window may come to the
 * front and when a held button becomes a file drag. A press records its origin and the program in
 * front, the timer measures movement and starts a drag with the armed paths, and the release or
 * the end of the drag loop undoes the guard. These steps share m_state, and install must come
 * first: without a main window the guard and the no-activate style do nothing. Paths arrive
 * through OutboundPaths, whose latch allows one start per arming.
 */
#include "drag_focus/drag_focus.h"

#include "common/json_full.h"
#include "file_ops/result.h"

#include <climits>
#include <cstdlib>

namespace qf::drag_focus {

void OutboundPaths::arm(std::vector<std::string> paths)
{
    std::erase_if(paths, [](std::string const& path) { return path.empty(); });
    m_latch = false;
    std::lock_guard lock(m_mutex);
    m_paths = std::move(paths);
}

void OutboundPaths::clear()
{
    std::lock_guard lock(m_mutex);
    m_paths.clear();
}

// Hands the list over and leaves it empty in one locked step, so two callers cannot both get the
// same paths.
std::vector<std::string> OutboundPaths::take()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_paths, {});
}

std::vector<std::string> OutboundPaths::peek() const
{
    std::lock_guard lock(m_mutex);
    return m_paths;
}

DragFocus::DragFocus(DragHost& host, OutboundPaths& paths)
    : m_host(host)
    , m_paths(paths)
{
}

// True while a background press, a drag gesture or a native drag is under way; new presses then
// join it and do not start afresh.
bool DragFocus::following() const
{
    return m_state.click_activation_pending || m_state.drag_gesture_started || m_state.ole_drag_active;
}

void DragFocus::apply_no_activate()
{
    auto main = main_window();
    // Within the delay set by a reveal the style stays off. The end is exclusive: with a limit of
    // 11500 ms, a call at 11499 returns and one at 11500 applies it.
    if (!main || m_host.now_ms() < m_state.no_activate_not_before_ms)
        return;
    m_state.no_activate_applied = true;
    m_host.set_no_activate(main, true);
}

void DragFocus::clear_no_activate()
{
    m_state.no_activate_applied = false;
    if (auto main = main_window())
        m_host.set_no_activate(main, false);
}

void DragFocus::install(WindowId main)
{
    // Stored first, because apply_no_activate below looks the main window up from here.
    m_state.focus_window = main;
    auto foreground = m_host.foreground_window();
    if (!m_host.is_ours(foreground)) {
        if (foreground)
            m_state.last_external_foreground = foreground;
        apply_no_activate();
    }
}

// Opens a window of 1500 ms in which the main window can be activated. The remembered outside
// program is forgotten too, so the next press is not mistaken for one that came from the
// background.
void DragFocus::allow_activation_for_reveal()
{
    m_state.no_activate_not_before_ms = m_host.now_ms() + 1500;
    clear_no_activate();
    m_state.last_external_foreground = 0;
}

void DragFocus::reassert_foreground_guard()
{
    auto restore = m_state.restore_window.load();
    if (m_state.foreground_guard && restore && restore != main_window())
        attach_and_set_foreground(main_window(), true, restore);
}

// Acts only while the main window or something inside it is in front and the target lies outside
// it. It may be called on each tick: the exchange takes the foreground lock once, while the window
// order is renewed every time.
void DragFocus::attach_and_set_foreground(WindowId root, bool enabled, WindowId target)
{
    if (!enabled || !target || !m_state.foreground_guard || !root)
        return;
    if (target == root || m_host.top_level_of(target) == root)
        return;
    auto foreground = m_host.foreground_window();
    if (!foreground || (foreground != root && m_host.top_level_of(foreground) != root))
        return;
    if (!m_state.foreground_locked.exchange(true))
        m_host.lock_foreground(true);
    m_host.keep_in_front(root, target);
}

void DragFocus::end_drag_focus()
{
    // The exchange pairs each unlock with one lock, so calling this again after a release or a
    // finished drag does no harm.
    if (m_state.foreground_locked.exchange(false))
        m_host.lock_foreground(false);
    m_state.click_activation_pending = false;
    m_state.foreground_guard = false;
    m_state.drag_gesture_started = false;
    m_state.restore_window = 0;
}

void DragFocus::on_press()
{
    auto foreground = m_host.foreground_window();
    auto point = m_host.cursor_position().value_or(std::pair { 0, 0 });
    if (following()) {
        // The recorded origin and restore window are kept, since overwriting them would lose the
        // program that was in front at the start.
        m_state.press_tracking = true;
        m_host.start_press_timer();
        if (m_state.foreground_guard && m_host.is_ours(foreground))
            reassert_foreground_guard();
        return;
    }
    auto main = main_window();
    if (!m_host.is_ours(foreground) || !main) {
        // From the background: the program in front stays there while the press lasts.
        m_state.restore_window = foreground;
        m_state.press_x = point.first;
        m_state.press_y = point.second;
        m_state.drag_gesture_started = false;
        m_state.click_activation_pending = true;
        m_state.foreground_guard = true;
        m_state.last_external_foreground = foreground;
        apply_no_activate();
    } else if (m_state.no_activate_applied && m_host.left_button_down() && m_state.last_external_foreground
        && m_state.last_external_foreground != main) {
        // The press itself activated the window: treated as from the background too.
        m_state.restore_window = m_state.last_external_foreground.load();
        m_state.press_x = point.first;
        m_state.press_y = point.second;
        m_state.drag_gesture_started = false;
        m_state.click_activation_pending = true;
        m_state.foreground_guard = true;
        if (m_host.is_ours(m_host.foreground_window()))
            reassert_foreground_guard();
    } else {
        m_state.press_x = point.first;
        m_state.press_y = point.second;
        // An ordinary press in a window already in front: nothing to restore, and no activation is
        // owed on release.
        m_state.restore_window = 0;
        m_state.click_activation_pending = false;
        m_state.foreground_guard = false;
    }
    m_state.host_drag_started = false;
    m_state.press_tracking = true;
    m_host.start_press_timer();
}

void DragFocus::on_release()
{
    m_state.press_tracking = false;
    m_host.stop_press_timer();
    m_state.host_drag_started = false;
    // Both answers must be read before end_drag_focus resets the flags they come from.
    bool dragged = m_state.ole_drag_active || m_state.drag_gesture_started;
    bool activate = m_state.click_activation_pending.exchange(false) && !dragged;
    // A press that did not become a drag drops the armed paths.
    if (!dragged)
        m_paths.clear();
    end_drag_focus();
    clear_no_activate();
    if (activate) {
        // A plain click from the background brings the window forward only now, after the
        // no-activate style is gone.
        m_host.set_foreground(main_window());
        return;
    }
    if (!m_host.is_ours(m_host.foreground_window()))
        apply_no_activate();
}

bool DragFocus::drag_threshold_exceeded()
{
    auto point = m_host.cursor_position();
    if (!point)
        return false;
    auto [cx, cy] = m_host.drag_threshold();
    // At least 1 in each direction, so a system distance of 0 does not turn a motionless press
    // into a drag. With a distance of 4, moving from (100, 100) to (103, 104) counts, as one axis
    // is enough; (103, 103) does not.
    int limit_x = std::max(1, std::abs(cx)), limit_y = std::max(1, std::abs(cy));
    long dx = std::labs(static_cast<long>(point->first) - m_state.press_x);
    long dy = std::labs(static_cast<long>(point->second) - m_state.press_y);
    return dx >= limit_x || dy >= limit_y;
}

void DragFocus::on_press_timer()
{
    if (!m_state.press_tracking && !following()) {
        m_state.press_tracking = false;
        m_host.stop_press_timer();
        return;
    }
    // Ends the press from here when the button is already up, so a release that was not reported
    // still cleans up.
    if (!m_host.left_button_down()) {
        on_release();
        return;
    }
    if (!m_state.drag_gesture_started && drag_threshold_exceeded()) {
        m_state.drag_gesture_started = true;
        // Once it is a drag, the release must not activate the window.
        m_state.click_activation_pending = false;
    }
    if (!m_state.ole_drag_active && (m_state.click_activation_pending || m_state.drag_gesture_started)
        && m_host.is_ours(m_host.foreground_window()))
        reassert_foreground_guard();
    if (m_state.host_drag_started || m_state.ole_drag_active || !m_state.drag_gesture_started)
        return;
    auto taken = m_paths.take();
    // Nothing armed yet: host_drag_started stays false, so paths armed later in the same gesture
    // are picked up by a following tick.
    if (taken.empty())
        return;
    // Set before the start, so a tick that arrives while the drag runs returns above.
    m_state.host_drag_started = true;
    if (m_state.foreground_guard && m_host.is_ours(m_host.foreground_window()) && m_state.restore_window)
        reassert_foreground_guard();
    auto started = start_host_direct_drag(taken);
    // NotStarted and Cancel count as success here; only an error goes on to the steps below.
    if (started) {
        clear_no_activate();
        return;
    }
    m_host.diagnostic("FIL-45: host-direct OLE start failed: " + started.error().message);
    // Arming again also reopens the latch used up by the failed start. It comes before the promote
    // event, so whoever answers that event finds the paths and can start a drag.
    m_paths.arm(taken);
    m_state.host_drag_started = false;
    m_host.emit_promote();
}

void DragFocus::on_activate(bool activated, WindowId new_foreground)
{
    if (!activated) {
        if (new_foreground && !m_host.is_ours(new_foreground))
            m_state.last_external_foreground = new_foreground;
        apply_no_activate();
        return;
    }
    // With the button down the activation belongs to a press and is handled as one below.
    if (!m_host.left_button_down() && !following()) {
        clear_no_activate(); // keyboard or taskbar activation
        return;
    }
    if (!following())
        on_press();
    if (m_state.foreground_guard && m_host.is_ours(m_host.foreground_window()) && m_state.restore_window)
        reassert_foreground_guard();
    apply_no_activate();
}

// Refuses activation for a click from the background but tracks the press, so that on_release can
// activate the window if no drag followed.
bool DragFocus::on_mouse_activate()
{
    if (m_host.is_ours(m_host.foreground_window()))
        return false;
    on_press();
    return true;
}

DragMode drag_mode_from_text(std::string_view mode)
{
    return mode == "move" ? DragMode::Move : DragMode::Copy;
}

Result<DragResult> DragFocus::start_drag(
    WindowId window, std::vector<std::string> const& paths, DragMode mode, DragImage const* image)
{
    // The latch is tested last: an empty list or a drag already running must not use up the
    // arming.
    if (paths.empty() || m_state.ole_drag_active || !m_paths.take_start_latch())
        return DragResult::NotStarted;
    auto root = m_host.top_level_of(window);
    if (!root)
        root = window;
    auto foreground = m_host.foreground_window();
    WindowId target = 0;
    bool guard = false;
    if (m_state.foreground_guard) {
        auto restore = m_state.restore_window.load();
        // The program in front at the press is preferred as target, else the present foreground
        // window. With root 10 and restore 20 the target is 20; with no restore window and 10
        // itself in front, guard is false and no window is moved.
        if (restore && restore != root) {
            target = restore;
            guard = true;
        } else {
            target = foreground;
            guard = foreground && foreground != root;
        }
    }
    // An unresolvable path returns before the lock, the flags or the armed paths change. The latch
    // stays taken until the next arming.
    auto resolved = QF_TRY(resolve_drag_paths(paths));
    attach_and_set_foreground(root, guard, target);
    m_state.drag_gesture_started = true;
    m_state.click_activation_pending = false;
    // Emptied so that the press timer cannot start a second drag with the same paths.
    m_paths.clear();
    m_state.ole_drag_active = true;
    auto result = m_host.run_drag_loop(resolved, mode, image);
    m_state.ole_drag_active = false;
    // Runs before the error check, so a loop that failed to start also gives up the foreground
    // lock.
    end_drag_focus();
    if (!result)
        return result.error();
    return *result == DragResult::Dropped ? DragResult::Dropped : DragResult::Cancel;
}

Result<DragResult> DragFocus::start_host_direct_drag(std::vector<std::string> const& paths)
{
    return start_drag(main_window(), paths, DragMode::Copy);
}

Result<std::vector<std::string>> resolve_drag_paths(std::vector<std::string> const& paths)
{
    std::vector<std::string> out;
    for (auto const& path : paths) {
        char buffer[PATH_MAX];
        // The zero byte is looked for first because c_str() would end there: "/a", a zero byte and
        // "b" would resolve as "/a". realpath also fails for a path that does not exist, and one
        // failure discards the whole list.
        if (path.find('\0') != std::string::npos || !::realpath(path.c_str(), buffer))
            return Error { file_ops::os_error(path.find('\0') != std::string::npos ? EINVAL : errno) };
        out.emplace_back(buffer);
    }
    return out;
}

Json drag_outcome_json(DragResult result, int x, int y)
{
    Json out = Json::object();
    // NotStarted is written as "Cancel" too.
    out["result"] = result == DragResult::Dropped ? "Dropped" : "Cancel";
    out["cursorPos"] = Json::object();
    out["cursorPos"]["x"] = x;
    out["cursorPos"]["y"] = y;
    return out;
}

} // namespace qf::drag_focus
