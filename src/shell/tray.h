#pragma once

// The tray icon "main": a StatusNotifierItem of our own on the session bus, with its menu beside it as a
// com.canonical.dbusmenu object: a disabled title, "Open window", "Check for updates" and "Quit". A left
// click on the icon (the host's Activate) brings the window to the front; the tooltip is the title text.
// The tray host (the StatusNotifierWatcher) is told about the item, and told again when it comes back
// after going away (a panel that restarts). Main thread only: the bus delivers the host's calls there.

#include "app/desktop.h"
#include "common/json.h"
#include "common/result.h"
#include "platform/linux/gobject_ptr.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;

namespace qf::shell {

class Tray {
public:
    // Called with the item id ("show_main_window", "check_update", "quit").
    using MenuHandler = std::function<void(std::string const& id)>;
    // Called for a left click on the icon.
    using ActivateHandler = std::function<void()>;

    struct Options {
        std::string title; // menu title and tooltip: "{product} – v{version}"
        std::string icon_png; // the icon's image, also handed to the host as pixels
        std::filesystem::path icon_file; // the same image as a file, found by name in its folder
        MenuHandler on_menu;
        ActivateHandler on_activate;
    };

    // Fails when no tray host is on the session bus or the item cannot be put there.
    static Result<std::unique_ptr<Tray>> create(Options options);
    ~Tray(); // takes the item off the bus: the host removes the icon

    Tray(Tray const&) = delete;
    Tray& operator=(Tray const&) = delete;

    void set_update_label(std::string const& text) { set_label("check_update", text); }
    // Relabels the item of that name ("show_main_window", "check_update", "quit"); hosts hear of it.
    void set_label(std::string const& name, std::string const& text);

    // The item's name on the bus ("org.kde.StatusNotifierItem-{pid}-{n}").
    std::string const& bus_name() const { return m_bus_name; }

    struct MenuItem {
        int id { 0 };
        std::string name; // "title", "show_main_window", …; empty for a separator
        std::string label;
        bool enabled { true };
    };

private:
    friend struct TrayCalls; // the bus's callbacks (tray.cpp)
    Tray() = default;
    void register_with_watcher();
    void menu_event(int id, std::string const& event) const;

    Options m_options;
    platform::linux_host::GObjectPtr<GDBusConnection> m_bus;
    std::string m_bus_name;
    unsigned m_item_registration { 0 };
    unsigned m_menu_registration { 0 };
    unsigned m_watch { 0 };
    bool m_registered { false }; // the watcher knows the item
    unsigned m_revision { 1 };
    std::vector<MenuItem> m_items;
    GVariant* m_pixmaps { nullptr }; // a(iiay), one reference held
};

// The update item's text in the page's words: the update check gives "Check for updates" or
// "Update to v{version}" (its own English), which `texts` puts in the interface language. A text that is
// not one of those, or a missing translation, stays as given.
std::string tray_update_text(std::string const& english, app::NativeTexts const& texts);

// The page's words ({"openWindow", "checkForUpdates", "updateTo", "quit", "open", "openWith"}, each a
// string of UTF-8 up to 200 bytes; a missing one keeps the English). Refused as a whole when one is not.
Result<app::NativeTexts> read_native_texts(Json const& args);

// Whether a StatusNotifierItem host is present, or why that cannot be told.
Result<void> tray_host_available();

} // namespace qf::shell
