#pragma once

// Window "main": an undecorated GTK window holding one WebKit web view that shows the embedded front end
// on the program's own scheme. The page reaches the command table through the script-message handler
// "qfd" and the window controls through "qfdShell"; both answer with an envelope
// {"ok":true,"value":…} or {"ok":false,"error":"…"}. Events reach the page through window.__qfdEvent.
// Everything here runs on the GTK main thread.

#include "common/json.h"
#include "shell/shell_context.h"

#include <functional>
#include <future>
#include <string>
#include <utility>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace qf::shell {

class MainWindow {
public:
    // on_close: the window was closed by the window manager or the page (the program then quits).
    MainWindow(ShellContext const& context, std::function<void()> on_close);
    ~MainWindow();
    MainWindow(MainWindow const&) = delete;
    MainWindow& operator=(MainWindow const&) = delete;

    void load_entry_page();
    // Decodes the entry page and the files it names ahead of their requests, unless the page has asked
    // already. Called once the start's other work on the main thread is done, while the web view's
    // processes are still starting.
    void prepare_entry_files();

    // The one failure that start-up cannot survive.
    bool switch_decorations_off();
    void set_icon_from_png(std::string const& png);

    void bring_to_front();
    // The startup token of a later start, used by the next bring_to_front to be granted the focus.
    void set_startup_id(std::string const& token);
    void minimize();
    void maximize();
    void toggle_maximize();
    bool is_maximized() const;
    void hide();
    void start_dragging();

    // Size in logical pixels; the inner size is the web view's area in physical pixels.
    void set_min_size(int width, int height);
    void set_size(int width, int height);
    std::pair<int, int> inner_size() const;
    int scale_factor() const;

    // A close request from the window manager goes to the page, whose close flow decides (hide, quit or
    // ask). The window closes by itself when the page has no close handler, or when it has not taken the
    // previous request up (a page that hangs never keeps the window open).
    bool on_close_requested();
    void close_request_taken() { m_close_unanswered = false; }

    // Delivers an event to the page (main thread only).
    void deliver_event(std::string const& name, Json const& payload);
    // Runs a script in the page without waiting for it (main thread only; the standard-input driver).
    void run_page_script(std::string const& script);

    GtkWidget* widget() const { return m_window; }

    // The window that is alive now, or null (main thread only).
    static MainWindow* current();

private:
    struct Press {
        unsigned button { 0 };
        double x_root { 0 }, y_root { 0 };
        unsigned time { 0 };
        bool valid { false };
    };
    static void on_destroy(GtkWidget*, void* self);
    static int on_button_press(GtkWidget* view, void* event, void* self);
    static int on_motion(GtkWidget* view, void* event, void* self);
    static int on_delete(GtkWidget*, void* event, void* self);

    ShellContext m_context;
    std::function<void()> m_on_close;
    GtkWidget* m_window { nullptr };
    WebKitWebView* m_view { nullptr };
    Press m_last_press;
    bool m_edge_cursor { false };
    bool m_close_unanswered { false };
    // Whether the window is to open maximised: GTK reports the state only once the window is shown.
    bool m_maximize_initially { false };
    // The host's face for the page's sans-serif family, looked up while the web view is made.
    std::future<std::string> m_sans_face;
};

} // namespace qf::shell
