#pragma once

// What the application commands and the set-up hook ask of the program that shows the window. The
// desktop program installs its GTK implementation; qfd-bridge installs one without a window; qfd-ipc
// installs none. All calls come from the driver's command thread (the GTK main thread in the window).

#include "common/result.h"

#include <optional>
#include <string>
#include <vector>

namespace qf::app {

// The words of the window's native parts in the interface language, as the page's catalog has them: the
// tray menu (`update_to` holds "{version}" where the found version goes) and the native context menu's
// "Open" and "Open With". Empty fields keep the built-in English.
struct NativeTexts {
    std::string open_window;
    std::string check_update;
    std::string update_to;
    std::string quit;
    std::string open;
    std::string open_with;
};

class Desktop {
public:
    virtual ~Desktop() = default;
    // Shows, restores, focuses and raises window "main"; nothing happens when there is none.
    virtual void bring_main_window_to_front() = 0;
    // Removes the tray icon and asks the event loop to end with exit code 0.
    virtual void quit() = 0;
    // Removes the tray icon (any number of times).
    virtual void teardown_tray() = 0;
    // Asks the event loop to end with exit code 0 as quit() does; may be called from any thread.
    virtual void request_exit() { quit(); }
    // Relabels the tray item "check_update"; false when there is no tray.
    virtual bool set_tray_update_label(std::string const& text) = 0;
    // The native parts' words from now on (the window's page sends them at start and on a language change).
    virtual void set_native_texts(NativeTexts const&) { }
    // Whether the tray icon is on the desktop's tray host now.
    virtual bool has_tray() const { return false; }
};

// The installed desktop (null in headless drivers). The pointer must outlive every command call.
// Process-wide by nature, like the event sink: the driver's one window, installed by the driver itself.
void set_desktop(Desktop* desktop);
Desktop* desktop();

// The one-shot reveal flag: registered once by the set-up hook, read and cleared by
// qfd_startup_should_reveal.
void register_startup_reveal(bool reveal);
// The stored value, false from then on; nullopt while nothing is registered.
std::optional<bool> take_startup_reveal();

// The folders that starts named on their command line, waiting for the page: queued by the desktop
// program (its own start's and those later starts hand over), taken whole by the page through the window's
// shell request "app.takeOpenFolders". From any thread.
void queue_open_folders(std::vector<std::string> const& folders);
std::vector<std::string> take_open_folders();
// The event that tells the page to take the queued folders.
inline constexpr char const* OPEN_FOLDERS_EVENT = "app:open-folders";

} // namespace qf::app
