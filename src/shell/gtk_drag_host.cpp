#include "shell/gtk_drag_host.h"

#include "common/json_full.h"
#include "ipc/events.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <optional>
#ifdef GDK_WINDOWING_X11
#    include <X11/extensions/XInput2.h>
#    include <gdk/gdkx.h>
#endif

namespace qf::shell {

using platform::linux_host::add_ref;
using platform::linux_host::GObjectPtr;

struct GtkDragHost::Drag {
    std::vector<std::string> uris;
    GMainLoop* loop { nullptr };
    bool failed { false };
    bool ended { false };
};

namespace {

GtkDragHost* s_current = nullptr; // main thread only

// An image larger than this is scaled down to fit: it follows the pointer, it is not a preview.
constexpr int DRAG_IMAGE_MAX = 256;

// The first frame of the drag image, or null when it cannot be read.
GObjectPtr<GdkPixbuf> decode_drag_image(drag_focus::DragImage const& image)
{
    GObjectPtr<GdkPixbuf> pixbuf;
    if (!image.bytes.empty()) {
        GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
        bool fed = gdk_pixbuf_loader_write(loader.get(), image.bytes.data(), image.bytes.size(), nullptr);
        bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr); // always closed, also after a failure
        if (fed && closed) {
            if (auto* first = gdk_pixbuf_loader_get_pixbuf(loader.get()))
                pixbuf = add_ref(first);
        }
    } else if (!image.path.empty()) {
        if (auto resolved = drag_focus::resolve_drag_paths({ image.path }))
            pixbuf.reset(gdk_pixbuf_new_from_file(resolved->front().c_str(), nullptr));
    }
    if (!pixbuf)
        return pixbuf;
    int width = gdk_pixbuf_get_width(pixbuf.get()), height = gdk_pixbuf_get_height(pixbuf.get());
    if (width > DRAG_IMAGE_MAX || height > DRAG_IMAGE_MAX) {
        double scale = static_cast<double>(DRAG_IMAGE_MAX) / std::max(width, height);
        pixbuf.reset(gdk_pixbuf_scale_simple(pixbuf.get(), std::max(1, static_cast<int>(width * scale)),
            std::max(1, static_cast<int>(height * scale)), GDK_INTERP_BILINEAR));
    }
    return pixbuf;
}

// GTK 3 suggests a drag's action from the keys held, copy when none is. While a drag that prefers moving
// runs, the pointer motion of the X display reads as if Shift were held whenever neither Shift nor Ctrl is,
// so GTK suggests move; Ctrl still copies and Ctrl+Shift links. Like any Shift drag of a GTK program, the
// drag then offers move alone until Ctrl is held. Other window systems keep GTK's own suggestion.
#ifdef GDK_WINDOWING_X11
GdkFilterReturn prefer_move(GdkXEvent* native, GdkEvent*, void* xi_opcode)
{
    constexpr unsigned held = ShiftMask | ControlMask;
    auto* event = static_cast<XEvent*>(native);
    if (event->type == MotionNotify && !(event->xmotion.state & held)) {
        event->xmotion.state |= ShiftMask;
    } else if (event->type == GenericEvent && event->xcookie.extension == *static_cast<int*>(xi_opcode)
        && event->xcookie.evtype == XI_Motion && event->xcookie.data) {
        auto* motion = static_cast<XIDeviceEvent*>(event->xcookie.data);
        if (!(static_cast<unsigned>(motion->mods.effective) & held))
            motion->mods.effective |= ShiftMask;
    }
    return GDK_FILTER_CONTINUE;
}
#endif

// Holds the preference for moving while it lives (see prefer_move).
class MovePreference {
public:
    explicit MovePreference(GtkWidget* widget)
    {
#ifdef GDK_WINDOWING_X11
        auto* display = gtk_widget_get_display(widget);
        int event = 0, error = 0;
        if (!GDK_IS_X11_DISPLAY(display)
            || !XQueryExtension(
                gdk_x11_display_get_xdisplay(display), "XInputExtension", &m_xi_opcode, &event, &error))
            m_xi_opcode = -1;
        gdk_window_add_filter(nullptr, prefer_move, &m_xi_opcode);
        m_installed = true;
#else
        (void)widget;
#endif
    }
    ~MovePreference()
    {
#ifdef GDK_WINDOWING_X11
        if (m_installed)
            gdk_window_remove_filter(nullptr, prefer_move, &m_xi_opcode);
#endif
    }
    MovePreference(MovePreference const&) = delete;
    MovePreference& operator=(MovePreference const&) = delete;

private:
    int m_xi_opcode { -1 };
    bool m_installed { false };
};

bool on_x11(GtkWidget* widget)
{
#ifdef GDK_WINDOWING_X11
    return widget && GDK_IS_X11_DISPLAY(gtk_widget_get_display(widget));
#else
    (void)widget;
    return false;
#endif
}

GdkDevice* pointer_device(GtkWidget* widget)
{
    auto* seat = widget ? gdk_display_get_default_seat(gtk_widget_get_display(widget)) : nullptr;
    return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

DragWire* wire_of(void* self) { return &static_cast<GtkDragHost*>(self)->wire(); }

int on_press(GtkWidget*, GdkEventButton* event, void* self)
{
    if (event->type == GDK_BUTTON_PRESS)
        wire_of(self)->on_button_press(
            event->button, static_cast<int>(event->x_root), static_cast<int>(event->y_root));
    return FALSE;
}

int on_release(GtkWidget*, GdkEventButton* event, void* self)
{
    wire_of(self)->on_button_release(
        event->button, static_cast<int>(event->x_root), static_cast<int>(event->y_root));
    return FALSE;
}

int on_motion(GtkWidget*, GdkEventMotion* event, void* self)
{
    wire_of(self)->on_motion(static_cast<int>(event->x_root), static_cast<int>(event->y_root));
    return FALSE;
}

int on_leave(GtkWidget*, GdkEventCrossing* event, void* self)
{
    // Crossings made by grabs are not the pointer moving out.
    if (event->mode == GDK_CROSSING_NORMAL)
        wire_of(self)->on_leave(static_cast<int>(event->x_root), static_cast<int>(event->y_root));
    return FALSE;
}

void on_active_changed(GtkWindow* window, GParamSpec*, void* self)
{
    wire_of(self)->on_focus_change(gtk_window_is_active(window));
}

} // namespace

GtkDragHost::GtkDragHost(GtkWidget* window, GtkWidget* view, drag_focus::OutboundPaths& paths)
    : m_window(add_ref(window))
    , m_view(add_ref(view))
    , m_wire(*this, paths, system_clock_ms, [] { ipc::emit_event("qfd://dnd/ole-promote", Json(nullptr)); })
{
    // The window needs its native window before the rules can tell it from other programs' windows.
    gtk_widget_realize(m_window.get());
    auto connect = [this](GtkWidget* widget, char const* signal, GCallback callback) {
        m_handlers.push_back(g_signal_connect(widget, signal, callback, this));
    };
    connect(m_window.get(), "notify::is-active", G_CALLBACK(on_active_changed));
    connect(m_window.get(), "drag-data-get",
        G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, unsigned, unsigned, void* self) {
            auto* host = static_cast<GtkDragHost*>(self);
            if (!host->m_drag)
                return;
            std::vector<char*> uris;
            for (auto& uri : host->m_drag->uris)
                uris.push_back(uri.data());
            uris.push_back(nullptr);
            gtk_selection_data_set_uris(data, uris.data());
        }));
    connect(m_window.get(), "drag-failed",
        G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkDragResult, void* self) -> int {
            if (auto* drag = static_cast<GtkDragHost*>(self)->m_drag.get())
                drag->failed = true;
            return FALSE;
        }));
    connect(m_window.get(), "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, void* self) {
        if (auto* drag = static_cast<GtkDragHost*>(self)->m_drag.get()) {
            drag->ended = true;
            if (drag->loop)
                g_main_loop_quit(drag->loop);
        }
    }));
    m_window_handlers = static_cast<unsigned>(m_handlers.size());
    s_current = this;
    if (m_view) {
        gtk_widget_add_events(m_view.get(),
            GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK
                | GDK_LEAVE_NOTIFY_MASK);
        connect(m_view.get(), "button-press-event", G_CALLBACK(on_press));
        connect(m_view.get(), "button-release-event", G_CALLBACK(on_release));
        connect(m_view.get(), "motion-notify-event", G_CALLBACK(on_motion));
        connect(m_view.get(), "leave-notify-event", G_CALLBACK(on_leave));
    }
}

GtkDragHost::~GtkDragHost()
{
    if (s_current == this)
        s_current = nullptr;
    stop_timer();
    // A widget destroyed before us (the window at quit) has already dropped its handlers.
    for (size_t i = 0; i < m_handlers.size(); ++i) {
        auto* widget = i < m_window_handlers ? m_window.get() : m_view.get();
        if (g_signal_handler_is_connected(widget, m_handlers[i]))
            g_signal_handler_disconnect(widget, m_handlers[i]);
    }
    // Our references go in the order they were taken against: the view's, then the window's.
    m_view.reset();
    m_window.reset();
}

GtkDragHost* GtkDragHost::current() { return s_current; }

Result<Json> GtkDragHost::start_page_drag(PageDragRequest const& request)
{
    auto window = main_window();
    if (!window)
        return Error { "unsupported window handle" };
    auto resolved = QF_TRY(drag_focus::resolve_drag_paths(request.paths));
    auto const* image = request.image ? &*request.image : nullptr;
    auto result = QF_TRY(m_wire.focus().start_drag(window, resolved, request.mode, image));
    if (result == drag_focus::DragResult::NotStarted)
        return Json(nullptr);
    auto [x, y] = m_wire.cursor_position().value_or(std::pair { 0, 0 });
    return drag_focus::drag_outcome_json(result, x, y);
}

WindowId GtkDragHost::main_window()
{
    auto* native = gtk_widget_get_window(m_window.get());
    if (!native)
        return 0;
#ifdef GDK_WINDOWING_X11
    if (on_x11(m_window.get()))
        return static_cast<WindowId>(gdk_x11_window_get_xid(native));
#endif
    return reinterpret_cast<WindowId>(native);
}

WindowId GtkDragHost::foreground_window()
{
    if (gtk_window_is_active(GTK_WINDOW(m_window.get())))
        return main_window();
#ifdef GDK_WINDOWING_X11
    if (on_x11(m_window.get())) {
        // The window manager's active window (_NET_ACTIVE_WINDOW); 0 without a window manager.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        GObjectPtr<GdkWindow> active(gdk_screen_get_active_window(gtk_widget_get_screen(m_window.get())));
        G_GNUC_END_IGNORE_DEPRECATIONS
        if (!active)
            return 0;
        return static_cast<WindowId>(gdk_x11_window_get_xid(active.get()));
    }
#endif
    return 0;
}

WindowId GtkDragHost::top_level_of(WindowId window)
{
    // Other programs' windows come from the window manager as top-level windows already.
    return window;
}

std::optional<std::pair<int, int>> GtkDragHost::query_pointer()
{
    auto* pointer = pointer_device(m_window.get());
    if (!pointer || !on_x11(m_window.get()))
        return std::nullopt; // elsewhere only the pointer events tell
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return std::pair { x, y };
}

std::optional<bool> GtkDragHost::query_left_button()
{
    auto* pointer = pointer_device(m_window.get());
    if (!pointer || !on_x11(m_window.get()))
        return std::nullopt;
    GdkModifierType mask {};
    auto* root = gdk_screen_get_root_window(gtk_widget_get_screen(m_window.get()));
    gdk_window_get_device_position(root, pointer, nullptr, nullptr, &mask);
    return (mask & GDK_BUTTON1_MASK) != 0;
}

std::pair<int, int> GtkDragHost::drag_threshold()
{
    int threshold = 0;
    g_object_get(gtk_widget_get_settings(m_window.get()), "gtk-dnd-drag-threshold", &threshold, nullptr);
    return { threshold, threshold };
}

void GtkDragHost::set_no_activate(bool)
{
    // Refusing focus (the input hint) would also keep keyboard and task-switcher activation away from the
    // window under X window managers, so the window stays activatable; the press rules still decide
    // when it is brought to the front.
}

void GtkDragHost::set_foreground() { gtk_window_present(GTK_WINDOW(m_window.get())); }

int GtkDragHost::on_tick(void* self)
{
    auto* host = static_cast<GtkDragHost*>(self);
    auto id = host->m_timer;
    auto tick = host->m_tick; // the tick may stop or restart the timer
    if (tick)
        tick();
    return host->m_timer == id && id != 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void GtkDragHost::start_timer(unsigned interval_ms, std::function<void()> tick)
{
    if (m_timer)
        return;
    m_tick = std::move(tick);
    m_timer = g_timeout_add(interval_ms, &GtkDragHost::on_tick, this);
}

void GtkDragHost::stop_timer()
{
    if (!m_timer)
        return;
    auto* source = g_main_context_find_source_by_id(nullptr, m_timer);
    if (source && !g_source_is_destroyed(source))
        g_source_destroy(source);
    m_timer = 0;
}

Result<drag_focus::DragResult> GtkDragHost::run_native_drag(
    std::vector<std::string> const& uris, drag_focus::DragMode mode, drag_focus::DragImage const* image)
{
    if (m_drag || uris.empty())
        return Error { "failed to start drag" };
    m_drag = std::make_unique<Drag>();
    m_drag->uris = uris;
    auto* targets = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_uri_targets(targets, 0);
    // The drop target picks the action among all three; the mode only says which one is suggested.
    auto actions = static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK);
    std::optional<MovePreference> prefer;
    if (mode == drag_focus::DragMode::Move)
        prefer.emplace(m_window.get());
    auto* context = gtk_drag_begin_with_coordinates(m_window.get(), targets, actions, 1, nullptr, -1, -1);
    gtk_target_list_unref(targets);
    if (context && image) {
        if (auto pixbuf = decode_drag_image(*image))
            gtk_drag_set_icon_pixbuf(context, pixbuf.get(), 0, 0); // the pointer at its top-left corner
    }
    // Like a modal drag loop: events keep flowing, and the press timer cannot fire inside its own tick.
    if (context && !m_drag->ended) {
        m_drag->loop = g_main_loop_new(nullptr, FALSE);
        g_main_loop_run(m_drag->loop);
        g_main_loop_unref(m_drag->loop);
    }
    prefer.reset();
    if (!context) {
        m_drag.reset();
        return Error { "failed to start drag" };
    }
    auto failed = m_drag->failed;
    m_drag.reset();
    return failed ? drag_focus::DragResult::Cancel : drag_focus::DragResult::Dropped;
}

} // namespace qf::shell
