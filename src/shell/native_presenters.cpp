#include "shell/native_presenters.h"

#include "app/setup_hook.h"
#include "open_with/context_menu.h"
#include "open_with/opener.h"
#include "open_with/presenters.h"
#include "platform/linux/gobject_ptr.h"
#include "shell/main_window.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <memory>

namespace qf::shell {

using platform::linux_host::GErrorSlot;
using platform::linux_host::GObjectPtr;

namespace {

struct MenuRun {
    GMainLoop* loop { nullptr };
    std::uint32_t chosen { 0 };
};

void on_open_with_response(GtkDialog* self, gint response, gpointer)
{
    if (response == GTK_RESPONSE_OK) {
        GObjectPtr<GAppInfo> app(gtk_app_chooser_get_app_info(GTK_APP_CHOOSER(self)));
        auto* chosen = static_cast<GFile*>(g_object_get_data(G_OBJECT(self), "qf-file"));
        if (app && chosen) {
            GList files { chosen, nullptr, nullptr };
            GErrorSlot error;
            if (!g_app_info_launch(app.get(), &files, nullptr, error.out()))
                g_printerr("Open With failed: %s\n", error.message_or("unknown error").c_str());
        }
    }
    gtk_widget_destroy(GTK_WIDGET(self));
}

void on_item_activate(GtkMenuItem* self, gpointer data)
{
    static_cast<MenuRun*>(data)->chosen = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(self), "qf-id"));
}

gboolean quit_loop(gpointer loop)
{
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

void on_menu_deactivate(GtkMenuShell*, gpointer data)
{
    g_idle_add(quit_loop, static_cast<MenuRun*>(data)->loop);
}

// The page's words for the menu's own two entries (main thread only); the applications keep their names.
std::string g_menu_open;
std::string g_menu_open_with;

std::string const& shown_name(open_with::ContextMenuItem const& item)
{
    if (item.children && item.name == "Open With" && !g_menu_open_with.empty())
        return g_menu_open_with;
    if (!item.children && item.verb == "open" && item.name == "Open" && !g_menu_open.empty())
        return g_menu_open;
    return item.name;
}

void add_items(GtkWidget* menu, std::vector<open_with::ContextMenuItem> const& items, MenuRun& run)
{
    for (auto const& item : items) {
        GtkWidget* entry = gtk_menu_item_new_with_label(shown_name(item).c_str());
        if (item.children) {
            GtkWidget* submenu = gtk_menu_new();
            add_items(submenu, *item.children, run);
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(entry), submenu);
        } else {
            g_object_set_data(G_OBJECT(entry), "qf-id", GUINT_TO_POINTER(item.id));
            g_signal_connect(entry, "activate", G_CALLBACK(on_item_activate), &run);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
    }
}

// The event GTK is handling now, or a right-button press at the point with the current time and
// the seat's pointer when there is none.
GdkEvent* trigger_event(GdkWindow* window, GdkRectangle const& at)
{
    if (GdkEvent* current = gtk_get_current_event())
        return current;
    GdkEvent* press = gdk_event_new(GDK_BUTTON_PRESS);
    press->button.window = GDK_WINDOW(g_object_ref(window));
    press->button.send_event = TRUE;
    press->button.time = gtk_get_current_event_time();
    press->button.x = at.x;
    press->button.y = at.y;
    press->button.button = GDK_BUTTON_SECONDARY;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
    if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr)
        gdk_event_set_device(press, pointer);
    return press;
}

// Pops the menu up at a point of the window and waits in a nested loop until it closes. An item's
// "activate" comes after the menu's "deactivate", so the loop quits from an idle callback.
open_with::PopupChoice present_menu(
    std::vector<open_with::ContextMenuItem> const& items, std::int32_t x, std::int32_t y)
{
    auto* window = MainWindow::current();
    if (!window || !window->widget() || !gtk_widget_get_window(window->widget()))
        return { 0, std::string("no window to show it on") };
    MenuRun run;
    run.loop = g_main_loop_new(nullptr, FALSE);
    GObjectPtr<GtkWidget> owned_menu(GTK_WIDGET(g_object_ref_sink(gtk_menu_new())));
    auto* menu = owned_menu.get();
    add_items(menu, items, run);
    gtk_widget_show_all(menu);
    g_signal_connect(menu, "deactivate", G_CALLBACK(on_menu_deactivate), &run);
    // The point is on the screen in physical pixels; the menu is placed relative to the window in
    // logical ones.
    GdkWindow* gdk_window = gtk_widget_get_window(window->widget());
    int origin_x = 0, origin_y = 0;
    gdk_window_get_origin(gdk_window, &origin_x, &origin_y);
    int scale = std::max(1, gdk_window_get_scale_factor(gdk_window));
    GdkRectangle rect { x / scale - origin_x, y / scale - origin_y, 1, 1 };
    // The request reaches us over IPC, after the page's own event; GTK needs an event for the
    // grab's device and time, so the press that asked for the menu is given as one.
    std::unique_ptr<GdkEvent, decltype(&gdk_event_free)> trigger(
        trigger_event(gdk_window, rect), gdk_event_free);
    gtk_menu_popup_at_rect(
        GTK_MENU(menu), gdk_window, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger.get());
    if (!gtk_widget_get_visible(menu)) {
        owned_menu.reset();
        g_main_loop_unref(run.loop);
        return { 0, std::string("the menu could not be shown") };
    }
    g_main_loop_run(run.loop);
    gtk_widget_destroy(menu);
    owned_menu.reset();
    g_main_loop_unref(run.loop);
    return { run.chosen, std::nullopt };
}

// Shows the application chooser for the file without waiting; the chosen application is launched on it.
std::optional<std::string> present_open_with(std::string const& file)
{
    auto* window = MainWindow::current();
    if (!window || !window->widget())
        return std::string("no window to show it on");
    GObjectPtr<GFile> target(g_file_new_for_path(file.c_str()));
    GtkWidget* dialog = gtk_app_chooser_dialog_new(GTK_WINDOW(window->widget()),
        static_cast<GtkDialogFlags>(GTK_DIALOG_DESTROY_WITH_PARENT), target.get());
    // The dialog keeps the file for its answer and releases it when it goes.
    g_object_set_data_full(G_OBJECT(dialog), "qf-file", target.release(), g_object_unref);
    g_signal_connect(dialog, "response", G_CALLBACK(on_open_with_response), nullptr);
    gtk_widget_show(dialog);
    return std::nullopt;
}

} // namespace

void set_native_menu_texts(std::string open, std::string open_with)
{
    g_menu_open = std::move(open);
    g_menu_open_with = std::move(open_with);
}

void add_native_presenter_steps(app::SetupHook& hook, open_with::Presenters& presenters)
{
    hook.add(app::SetupSlot::HostAdjustments, "native menu and dialog",
        [&presenters](app::SetupContext&) -> Result<void> {
            presenters.set(present_menu, present_open_with);
            return {};
        });
}

} // namespace qf::shell
