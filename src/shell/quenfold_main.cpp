// quenfold: the desktop program. Start-up order: command line and single instance, the shell context on
// its own thread, GTK, window "main" (hidden), then once the event loop runs the page's load and the set-up
// hook while the web view's processes start.

#include "app/desktop.h"
#include "app/instance_channel.h"
#include "app/register_all.h"
#include "app/setup_hook.h"
#include "app/startup.h"
#include "app/version.h"
#include "common/app_paths.h"
#include "common/json_full.h"
#include "ipc/events.h"
#include "shell/gtk_desktop.h"
#include "shell/main_window.h"
#include "shell/shell_context.h"
#include "shell/stdin_commands.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

struct Program {
    qf::app::StartupState startup;
    qf::shell::GtkDesktop* desktop;
    qf::shell::MainWindow* window;
    qf::app::SetupHook hook;
};

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv, argv + argc);
    auto startup = qf::app::prepare_startup(args, std::getenv("QFD_PERF_BASELINE"));
    if (!startup)
        return 0;

    // The application id of the desktop: program name and window class.
    g_set_prgname(qf::APP_IDENTIFIER);
    g_set_application_name(qf::app::PRODUCT_NAME);
    auto context = qf::shell::build_context_on_thread();

    if (!gtk_init_check(nullptr, nullptr)) {
        std::fputs(
            "Failed to setup app: cannot open a display (DISPLAY or WAYLAND_DISPLAY); without one, run "
            "it under a virtual display: xvfb-run -a quenfold\n",
            stderr);
        return 1;
    }
    gdk_set_program_class(qf::APP_IDENTIFIER);

    qf::shell::GtkDesktop desktop(context);
    qf::app::set_desktop(&desktop);
    qf::ipc::set_event_sink(std::make_shared<qf::shell::WindowEventSink>());
    auto window = std::make_unique<qf::shell::MainWindow>(context, [&desktop] { desktop.quit(); });

    Program program { std::move(*startup), &desktop, window.get(), {} };
    // The folders this start names open in tabs once the page is up (it takes them when it starts).
    if (program.startup.options.primary_instance)
        qf::app::queue_open_folders(program.startup.options.open_folders);
    desktop.add_setup_steps(program.hook, qf::app::desktop_presenters(), qf::app::desktop_outbound_paths());
    qf::app::register_setup_steps(program.hook);

    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](void* data) -> int {
            auto* p = static_cast<Program*>(data);
            auto const& options = p->startup.options;
            // The page's load starts the web view's web process, which takes hundreds of milliseconds to
            // come up; the set-up steps run meanwhile. Everything the page asks for (its assets, its
            // commands) is answered on this thread, so only once the steps are done. A second instance
            // that only hands a favorite over quits in the steps and never loads the page.
            auto* w = qf::shell::MainWindow::current();
            bool loaded = false;
            if (w && !p->desktop->quit_requested() && !(options.add_favorite && !options.primary_instance)) {
                w->load_entry_page();
                loaded = true;
            }
            qf::app::SetupContext setup { options, p->desktop };
            auto result = p->hook.run(setup);
            if (!result) {
                std::fprintf(stderr, "Failed to setup app: %s\n", result.error().message.c_str());
                std::abort();
            }
            w = qf::shell::MainWindow::current();
            if (w && !p->desktop->quit_requested()) {
                if (!loaded)
                    w->load_entry_page();
                w->prepare_entry_files();
                qf::shell::start_stdin_commands();
            }
            return G_SOURCE_REMOVE;
        },
        &program, nullptr);

    // A later start brings the window to the front, hidden in the tray or not, and opens the folders it
    // names (the primary only listens). A page still starting takes the folders when it is up.
    std::unique_ptr<qf::app::InstanceListener> listener;
    if (program.startup.instance_socket) {
        auto started = qf::app::InstanceListener::start(
            *program.startup.instance_socket, [&desktop](qf::app::RaiseRequest const& request) {
                if (!request.folders.empty()) {
                    qf::app::queue_open_folders(request.folders);
                    qf::ipc::emit_event(qf::app::OPEN_FOLDERS_EVENT, qf::Json(nullptr));
                }
                desktop.raise_for_later_start(request.startup_token);
            });
        if (started)
            listener = std::move(*started);
        else
            std::fprintf(
                stderr, "%s; a later start cannot bring the window\n", started.error().message.c_str());
    }

    // A session that ends, or a terminal's Ctrl+C, takes the same way out as the tray's quit.
    for (int signal_number : { SIGTERM, SIGINT, SIGHUP }) {
        g_unix_signal_add(
            signal_number,
            [](void* data) -> int {
                static_cast<qf::shell::GtkDesktop*>(data)->quit();
                return G_SOURCE_CONTINUE;
            },
            &desktop);
    }

    gtk_main();

    listener.reset();
    desktop.teardown_tray();
    qf::ipc::set_event_sink(nullptr);
    qf::app::set_desktop(nullptr);
    window.reset();
    // The window is gone; the gateway is told the session of this run has ended.
    qf::app::end_kept_sessions();
    return desktop.exit_code();
}
