#include "shell/tray.h"

#include "platform/linux/session_bus.h"

#include <gtk/gtk.h>

#include <libayatana-appindicator/app-indicator.h>

namespace qf::shell {

Result<void> tray_host_available()
{
    // Asked on the user's own bus only: without one, no bus is started for the tray.
    if (!platform::linux_host::session_bus_name_has_owner("org.kde.StatusNotifierWatcher"))
        return Error { "no tray host (StatusNotifierWatcher) on the session bus" };
    return {};
}

Result<std::unique_ptr<Tray>> Tray::create(
    std::string const& title, std::filesystem::path const& icon_file, MenuHandler handler)
{
    QF_TRY_VOID(tray_host_available());
    std::unique_ptr<Tray> tray(new Tray);
    tray->m_handler = std::move(handler);

    tray->m_menu.reset(GTK_WIDGET(g_object_ref_sink(gtk_menu_new())));
    auto* menu = tray->m_menu.get();
    auto add_item = [&](char const* id, char const* text, bool enabled) {
        auto* item = gtk_menu_item_new_with_label(text);
        gtk_widget_set_sensitive(item, enabled ? TRUE : FALSE);
        g_object_set_data_full(G_OBJECT(item), "qfd-id", g_strdup(id), g_free);
        g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* activated, void* self) {
            auto const* item_id = static_cast<char const*>(g_object_get_data(G_OBJECT(activated), "qfd-id"));
            auto* owner = static_cast<Tray*>(self);
            if (item_id && owner->m_handler)
                owner->m_handler(item_id);
        }),
            tray.get());
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        return item;
    };
    add_item("title", title.c_str(), false);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
    add_item("show_main_window", "Open window", true);
    tray->m_update_item = add_item("check_update", "Check for updates", true);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
    add_item("quit", "Quit", true);
    gtk_widget_show_all(menu);

    auto folder = icon_file.parent_path().string();
    auto name = icon_file.stem().string();
    tray->m_indicator.reset(app_indicator_new_with_path(
        "com.quenfold.app", name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder.c_str()));
    auto* indicator = tray->m_indicator.get();
    if (!indicator)
        return Error { "cannot create the tray icon" };
    app_indicator_set_title(indicator, title.c_str());
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    return tray;
}

Tray::~Tray()
{
    // The icon goes before the menu it shows.
    if (m_indicator) {
        app_indicator_set_status(m_indicator.get(), APP_INDICATOR_STATUS_PASSIVE);
        m_indicator.reset();
    }
    if (m_menu) {
        gtk_widget_destroy(m_menu.get());
        m_menu.reset();
    }
}

void Tray::set_update_label(std::string const& text)
{
    if (m_update_item)
        gtk_menu_item_set_label(GTK_MENU_ITEM(m_update_item), text.c_str());
}

} // namespace qf::shell
