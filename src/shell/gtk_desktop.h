#pragma once

// The desktop program's side of app::Desktop: window "main", the tray and the event loop's exit. Lives on
// the GTK main thread; set_tray_update_label and the event sink may be called from any thread.

#include "app/desktop.h"
#include "ipc/events.h"
#include "shell/shell_context.h"
#include "shell/tray.h"

#include <memory>
#include <mutex>

namespace qf::app {
class SetupHook;
}

namespace qf::open_with {
class Presenters;
}

namespace qf::drag_focus {
class OutboundPaths;
}

namespace qf::shell {

class GtkDragHost;

class GtkDesktop final : public app::Desktop {
public:
    explicit GtkDesktop(ShellContext context);
    ~GtkDesktop() override;

    void bring_main_window_to_front() override;
    void quit() override;
    void teardown_tray() override;
    void request_exit() override;
    bool set_tray_update_label(std::string const& text) override;
    void set_native_texts(app::NativeTexts const& texts) override;
    bool has_tray() const override;

    // A later start asked for the window (instance_channel.h): from any thread. The startup token lets the
    // window manager hand the focus over.
    void raise_for_later_start(std::string startup_token);

    // The window, icon and tray steps of the set-up hook; the native menu and dialog go to `presenters`
    // (which outlive the hook's run).
    void add_setup_steps(
        app::SetupHook& hook, open_with::Presenters& presenters, drag_focus::OutboundPaths& outbound);

    int exit_code() const { return m_exit_code; }
    bool quit_requested() const { return m_quit_requested; }

private:
    void build_tray();
    void on_tray_menu(std::string const& id);

    ShellContext m_context;
    mutable std::mutex m_tray_mutex; // Guards m_tray (the object itself is only touched on the main thread).
    std::unique_ptr<Tray> m_tray;
    // The page's words for the menu and the update item's last English text (main thread only): a tray
    // made again, or a later update check, shows them in the interface language.
    app::NativeTexts m_native_texts;
    std::string m_update_label { "Check for updates" };
    void apply_tray_texts();
    std::unique_ptr<GtkDragHost> m_drag; // main thread only
    bool m_quit_requested { false };
    int m_exit_code { 0 };
};

// Delivers events to window "main" on the main thread.
class WindowEventSink final : public ipc::EventSink {
public:
    void emit(std::string const& name, Json const& payload) override;
};

} // namespace qf::shell
