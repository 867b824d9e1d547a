#pragma once

// The outbound drag and its focus handling for window "main" under GTK: the window's pointer, leave and
// focus events feed the drag-focus rules, the press timer is a GLib timeout, and a drag of the armed
// files runs as a GTK drag source offering text/uri-list. Main thread only.

#include "platform/linux/gobject_ptr.h"
#include "shell/drag_wire.h"

#include <memory>

typedef struct _GtkWidget GtkWidget;

namespace qf::shell {

class GtkDragHost final : public DragWindowSystem {
public:
    // window: the top-level window "main"; view: the web view inside it whose pointer events are watched;
    // paths: what the page armed for a drag out of the window.
    GtkDragHost(GtkWidget* window, GtkWidget* view, drag_focus::OutboundPaths& paths);
    ~GtkDragHost() override;
    GtkDragHost(GtkDragHost const&) = delete;
    GtkDragHost& operator=(GtkDragHost const&) = delete;

    DragWire& wire() { return m_wire; }

    // The drag host of window "main" while one lives, else null.
    static GtkDragHost* current();

    // The page's drag out of the window (its drag-out plugin request): the drag of the request's paths
    // with its image and mode. Answers the outcome {"result", "cursorPos"} once the drag has ended, null
    // when it was refused before it began (nothing armed for it, or a drag already running), or a drag
    // error (a path that cannot be resolved). Runs the drag loop: call it from the main loop itself,
    // never from inside a signal handler that waits for an answer.
    Result<Json> start_page_drag(PageDragRequest const& request);

    WindowId main_window() override;
    WindowId foreground_window() override;
    WindowId top_level_of(WindowId window) override;
    std::optional<std::pair<int, int>> query_pointer() override;
    std::optional<bool> query_left_button() override;
    std::pair<int, int> drag_threshold() override;
    void set_no_activate(bool on) override;
    void set_foreground() override;
    void start_timer(unsigned interval_ms, std::function<void()> tick) override;
    void stop_timer() override;
    Result<drag_focus::DragResult> run_native_drag(std::vector<std::string> const& uris,
        drag_focus::DragMode mode, drag_focus::DragImage const* image) override;

private:
    struct Drag;
    static int on_tick(void* self);

    platform::linux_host::GObjectPtr<GtkWidget> m_window; // a reference of our own
    platform::linux_host::GObjectPtr<GtkWidget> m_view; // a reference of our own, or null
    DragWire m_wire;
    unsigned m_timer { 0 };
    std::function<void()> m_tick;
    std::unique_ptr<Drag> m_drag; // the drag that runs, if any
    std::vector<unsigned long> m_handlers; // signal handlers on m_window, then on m_view
    unsigned m_window_handlers { 0 };
};

} // namespace qf::shell
