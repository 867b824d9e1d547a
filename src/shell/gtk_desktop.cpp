/*
 * Connects the program's desktop requests to GTK: raising window "main", the tray icon and its
 * menu, the set-up steps, and leaving the main loop. Requests that may come from another thread
 * pass through run_on_main, so the window and tray are touched on the main thread. add_setup_steps
 * only registers steps; when the hook runs them, they create the drag host and build the tray,
 * whose clicks return through on_tray_menu. m_tray_mutex guards the tray pointer, which lets
 * has_tray and set_tray_update_label look at it from elsewhere.
 */
#include "shell/gtk_desktop.h"

#include "app/setup_hook.h"
#include "common/app_paths.h"
#include "common/file_io.h"
#include "common/json_full.h"
#include "shell/assets.h"
#include "shell/gtk_drag_host.h"
#include "shell/main_window.h"
#include "shell/native_presenters.h"

#include <gtk/gtk.h>

#include <cstdio>

namespace qf::shell {

namespace {

// The built-in application icon (the page's own icon file).
std::optional<std::string> builtin_icon_png()
{
    auto const* file = embedded_assets().find("/app-icon.png");
    auto png = file ? decode_file(*file) : Result<std::string>(Error { "icon missing from the build" });
    if (!png) {
        std::fprintf(stderr, "bundled app icon decode failed (%s); falling back to default_window_icon\n",
            png.error().message.c_str());
        return std::nullopt;
    }
    return std::move(*png);
}

// GLib runs fn at once, inside this call, when the caller already owns the default main context;
// otherwise fn is queued and runs later. So a caller must not hold a lock that fn takes, and fn
// must carry copies of whatever may be gone by then.
template<class F> void run_on_main(F fn)
{
    auto* task = new F(std::move(fn));
    g_main_context_invoke(
        nullptr,
        [](void* data) -> int {
            // Takes back the heap copy made above, so it is freed after its single run.
            std::unique_ptr<F> f(static_cast<F*>(data));
            (*f)();
            return G_SOURCE_REMOVE;
        },
        task);
}

} // namespace

GtkDesktop::GtkDesktop(ShellContext context)
    : m_context(std::move(context))
{
}

GtkDesktop::~GtkDesktop() { teardown_tray(); }

void GtkDesktop::bring_main_window_to_front()
{
    if (m_drag)
        m_drag->wire().focus().allow_activation_for_reveal();
    if (auto* window = MainWindow::current())
        window->bring_to_front();
}

void GtkDesktop::quit()
{
    // Comes before the flag check: a repeated quit still drops a tray but queues no second
    // gtk_main_quit.
    teardown_tray();
    if (m_quit_requested)
        return;
    m_quit_requested = true;
    m_exit_code = 0;
    // Quit from an idle callback so that the answer of app_quit still reaches the page.
    g_idle_add(
        [](void*) -> int {
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

void GtkDesktop::teardown_tray()
{
    // Declared outside the locked block, so the old tray is destroyed only after the mutex is
    // released.
    std::unique_ptr<Tray> old;
    {
        std::scoped_lock lock(m_tray_mutex);
        old = std::move(m_tray);
    }
}

void GtkDesktop::request_exit()
{
    run_on_main([this] { quit(); });
}

bool GtkDesktop::has_tray() const
{
    std::scoped_lock lock(m_tray_mutex);
    return m_tray != nullptr;
}

void GtkDesktop::raise_for_later_start(std::string startup_token)
{
    run_on_main([this, token = std::move(startup_token)] {
        // The token is set before the window is raised, so that the raise can make use of it.
        if (auto* window = MainWindow::current(); window && !token.empty())
            window->set_startup_id(token);
        bring_main_window_to_front();
    });
}

bool GtkDesktop::set_tray_update_label(std::string const& text)
{
    {
        // This lock must end before run_on_main: on the main thread the lambda runs at once and
        // locks the same non-recursive mutex. Without a tray the text is not kept.
        std::scoped_lock lock(m_tray_mutex);
        if (!m_tray)
            return false;
    }
    run_on_main([this, text] {
        // Stored before the second tray check: if the tray has gone in the meantime,
        // apply_tray_texts gives this text to the next one.
        m_update_label = text;
        std::scoped_lock lock(m_tray_mutex);
        if (m_tray)
            m_tray->set_update_label(tray_update_text(text, m_native_texts));
    });
    return true;
}

void GtkDesktop::set_native_texts(app::NativeTexts const& texts)
{
    run_on_main([this, texts] {
        m_native_texts = texts;
        set_native_menu_texts(texts.open, texts.open_with);
        apply_tray_texts();
    });
}

void GtkDesktop::apply_tray_texts()
{
    std::scoped_lock lock(m_tray_mutex);
    if (!m_tray)
        return;
    auto const& t = m_native_texts;
    // An empty text falls back to English, so before the page sends its words the items read "Open
    // window" and "Quit".
    m_tray->set_label("show_main_window", t.open_window.empty() ? "Open window" : t.open_window);
    m_tray->set_label("quit", t.quit.empty() ? "Quit" : t.quit);
    m_tray->set_update_label(tray_update_text(m_update_label, t));
}

void GtkDesktop::on_tray_menu(std::string const& id)
{
    if (id == "show_main_window") {
        bring_main_window_to_front();
    } else if (id == "check_update") {
        bring_main_window_to_front();
        ipc::emit_event("app-update:tray-check", Json(nullptr));
    } else if (id == "quit") {
        quit();
    }
}

void GtkDesktop::build_tray()
{
    // The old tray goes first, so a failure below leaves no tray at all and has_tray answers
    // false.
    teardown_tray();
    auto title = m_context.product_name + " \u2013 v" + m_context.version;
    auto png = builtin_icon_png();
    if (!png) {
        std::fputs("system tray skipped: no app icon available\n", stderr);
        return;
    }
    auto run_dir = resolve_runtime_dir();
    if (!run_dir) {
        std::fprintf(stderr, "system tray setup failed: %s\n", run_dir.error().message.c_str());
        return;
    }
    auto icon_file = *run_dir / "com.quenfold.app.png";
    if (auto written = write_file_atomic(icon_file, *png, 0600); !written) {
        std::fprintf(stderr, "system tray setup failed: %s\n", written.error().message.c_str());
        return;
    }
    auto tray = Tray::create({ .title = title,
        .icon_png = *png,
        .icon_file = icon_file,
        .on_menu = [this](std::string const& id) { on_tray_menu(id); },
        // A left click on the icon; bring_main_window_to_front restores a minimised window too.
        .on_activate = [this] { bring_main_window_to_front(); } });
    if (!tray) {
        std::fprintf(stderr, "system tray setup failed: %s\n", tray.error().message.c_str());
        return;
    }
    {
        // The block closes before apply_tray_texts, which takes the same mutex itself.
        std::scoped_lock lock(m_tray_mutex);
        m_tray = std::move(*tray);
    }
    apply_tray_texts();
}

void GtkDesktop::add_setup_steps(
    app::SetupHook& hook, open_with::Presenters& presenters, drag_focus::OutboundPaths& outbound)
{
    hook.add(app::SetupSlot::TitleBar, "custom title bar", [](app::SetupContext&) -> Result<void> {
        auto* window = MainWindow::current();
        // No window counts as success; only a window that keeps its decorations fails the step.
        if (!window)
            return {};
        if (!window->switch_decorations_off())
            return Error { "failed to switch the native decorations of window \"main\" off" };
        // The page draws its own title bar (height 40) with the window buttons; the shell adds none.
        if (auto png = builtin_icon_png())
            window->set_icon_from_png(*png);
        return {};
    });
    hook.add(app::SetupSlot::DragFocus, "drag focus", [this, &outbound](app::SetupContext&) -> Result<void> {
        auto* window = MainWindow::current();
        // A second run keeps the existing drag host, so its signal handlers are not connected
        // twice.
        if (!window || m_drag)
            return {};
        m_drag = std::make_unique<GtkDragHost>(
            window->widget(), gtk_bin_get_child(GTK_BIN(window->widget())), outbound);
        m_drag->wire().install();
        return {};
    });
    // WebKitGTK has no browser accelerator keys of its own (reload, find, zoom) that would need switching
    // off, and the window's icon is the built-in one set above, so those two slots have no step here.
    hook.add(app::SetupSlot::Tray, "tray", [this](app::SetupContext& context) -> Result<void> {
        // Any other instance reports success without a tray.
        if (context.options.primary_instance)
            build_tray();
        return {};
    });
    add_native_presenter_steps(hook, presenters);
}

void WindowEventSink::emit(std::string const& name, Json const& payload)
{
    // Name and payload are copied because delivery may happen after emit has returned. The window
    // is looked up at delivery, and without one the event is dropped.
    run_on_main([name, payload = Json(payload)] {
        if (auto* window = MainWindow::current())
            window->deliver_event(name, payload);
    });
}

} // namespace qf::shell
