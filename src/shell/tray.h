#pragma once

// The tray icon "main" (a StatusNotifierItem through libayatana-appindicator) with its menu: a disabled
// title, "Open window", "Check for updates" and "Quit". Main thread only.

#include "common/result.h"
#include "platform/linux/gobject_ptr.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

typedef struct _AppIndicator AppIndicator;
typedef struct _GtkWidget GtkWidget;

namespace qf::shell {

class Tray {
public:
    // Called with the item id ("show_main_window", "check_update", "quit").
    using MenuHandler = std::function<void(std::string const& id)>;

    // Fails when no tray host is on the session bus or the icon cannot be built.
    static Result<std::unique_ptr<Tray>> create(
        std::string const& title, std::filesystem::path const& icon_file, MenuHandler handler);
    ~Tray(); // removes the icon

    void set_update_label(std::string const& text);

private:
    Tray() = default;
    platform::linux_host::GObjectPtr<AppIndicator> m_indicator;
    platform::linux_host::GObjectPtr<GtkWidget> m_menu; // sunk: a reference of our own
    GtkWidget* m_update_item { nullptr }; // held by m_menu
    MenuHandler m_handler;
};

// Whether a StatusNotifierItem host is present, or why that cannot be told.
Result<void> tray_host_available();

} // namespace qf::shell
