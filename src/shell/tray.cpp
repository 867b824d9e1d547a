/*
 * Puts an icon with a menu on the desktop panel by serving two D-Bus objects, a StatusNotifierItem
 * and its dbusmenu. Tray::create checks for a host, exports both objects, claims a bus name and
 * registers that name with the watcher; the destructor takes those steps back. Calls from the host
 * reach TrayCalls, which answers from the tray's options, items and pixmaps and hands activations
 * and menu clicks to run_later, so that the owner's handlers run after the answer. Label changes
 * go through set_label, which raises m_revision and signals the host.
 */
#include "shell/tray.h"

#include "common/json_full.h"
#include "common/text.h"
#include "platform/linux/session_bus.h"

#include <gio/gio.h>

#include <atomic>
#include <cstdio>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

namespace qf::shell {

using platform::linux_host::GErrorSlot;
using platform::linux_host::GObjectPtr;

namespace {

constexpr char const* WATCHER_NAME = "org.kde.StatusNotifierWatcher";
constexpr char const* WATCHER_PATH = "/StatusNotifierWatcher";
constexpr char const* ITEM_INTERFACE = "org.kde.StatusNotifierItem";
constexpr char const* ITEM_PATH = "/StatusNotifierItem";
constexpr char const* MENU_INTERFACE = "com.canonical.dbusmenu";
constexpr char const* MENU_PATH = "/MenuBar";
// Serves both as the item's Id and as its IconName, which hosts look up without an extension in
// the directory given as IconThemePath.
constexpr char const* ICON_NAME = "com.quenfold.app";
// The two synchronous calls in Tray::create each wait up to this long, so a silent bus and host
// can hold it for about 10 seconds.
constexpr int CALL_TIMEOUT_MS = 5000;

// GDBus checks calls and property reads against this text before a callback runs, so whatever
// TrayCalls handles must be declared here too, and item_property must return the types listed
// here.
char const* const ITEM_XML = R"xml(<node><interface name="org.kde.StatusNotifierItem">
<property name="Category" type="s" access="read"/>
<property name="Id" type="s" access="read"/>
<property name="Title" type="s" access="read"/>
<property name="Status" type="s" access="read"/>
<property name="WindowId" type="i" access="read"/>
<property name="IconThemePath" type="s" access="read"/>
<property name="Menu" type="o" access="read"/>
<property name="ItemIsMenu" type="b" access="read"/>
<property name="IconName" type="s" access="read"/>
<property name="IconPixmap" type="a(iiay)" access="read"/>
<property name="OverlayIconName" type="s" access="read"/>
<property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
<property name="AttentionIconName" type="s" access="read"/>
<property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
<property name="AttentionMovieName" type="s" access="read"/>
<property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
<method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
<method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
<method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
<method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
<signal name="NewTitle"/><signal name="NewIcon"/><signal name="NewAttentionIcon"/><signal name="NewOverlayIcon"/>
<signal name="NewToolTip"/><signal name="NewStatus"><arg name="status" type="s"/></signal>
</interface></node>)xml";

// menu_call unpacks its parameters without checking them because GDBus refuses a call whose
// signature differs from this text. A format string there and its method here have to change
// together.
char const* const MENU_XML = R"xml(<node><interface name="com.canonical.dbusmenu">
<property name="Version" type="u" access="read"/>
<property name="TextDirection" type="s" access="read"/>
<property name="Status" type="s" access="read"/>
<property name="IconThemePath" type="as" access="read"/>
<method name="GetLayout"><arg type="i" name="parentId" direction="in"/><arg type="i" name="recursionDepth" direction="in"/>
<arg type="as" name="propertyNames" direction="in"/><arg type="u" name="revision" direction="out"/>
<arg type="(ia{sv}av)" name="layout" direction="out"/></method>
<method name="GetGroupProperties"><arg type="ai" name="ids" direction="in"/><arg type="as" name="propertyNames" direction="in"/>
<arg type="a(ia{sv})" name="properties" direction="out"/></method>
<method name="GetProperty"><arg type="i" name="id" direction="in"/><arg type="s" name="name" direction="in"/>
<arg type="v" name="value" direction="out"/></method>
<method name="Event"><arg type="i" name="id" direction="in"/><arg type="s" name="eventId" direction="in"/>
<arg type="v" name="data" direction="in"/><arg type="u" name="timestamp" direction="in"/></method>
<method name="EventGroup"><arg type="a(isvu)" name="events" direction="in"/><arg type="ai" name="idErrors" direction="out"/></method>
<method name="AboutToShow"><arg type="i" name="id" direction="in"/><arg type="b" name="needUpdate" direction="out"/></method>
<method name="AboutToShowGroup"><arg type="ai" name="ids" direction="in"/><arg type="ai" name="updatesNeeded" direction="out"/>
<arg type="ai" name="idErrors" direction="out"/></method>
<signal name="ItemsPropertiesUpdated"><arg type="a(ia{sv})" name="updatedProps"/><arg type="a(ias)" name="removedProps"/></signal>
<signal name="LayoutUpdated"><arg type="u" name="revision"/><arg type="i" name="parent"/></signal>
<signal name="ItemActivationRequested"><arg type="i" name="id"/><arg type="u" name="timestamp"/></signal>
</interface></node>)xml";

// The interfaces are parsed once and kept for the life of the process.
GDBusInterfaceInfo* item_interface()
{
    // The interface handed out belongs to the node, so the node must not be released while an
    // object is registered with it.
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(ITEM_XML, nullptr);
    return node->interfaces[0];
}

GDBusInterfaceInfo* menu_interface()
{
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(MENU_XML, nullptr);
    return node->interfaces[0];
}

// The element type is given explicitly because an empty array has no element to take it from.
GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// The icon as the item's pixels: ARGB32 in network byte order, at a few sizes for the host to pick from.
GVariant* icon_pixmaps(std::string const& png)
{
    // Decodes the PNG from memory. Closing marks the end of the data and is where a truncated
    // image shows up, so its result counts as much as the write's. A failure gives an empty array
    // and not an error, so the tray can still be created.
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader
        || !gdk_pixbuf_loader_write(
            loader.get(), reinterpret_cast<guchar const*>(png.data()), png.size(), nullptr)
        || !gdk_pixbuf_loader_close(loader.get(), nullptr))
        return no_pixmaps();
    // The loader keeps ownership of this pixbuf, so it is not wrapped and must not be used once
    // the loader is gone.
    GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!image)
        return no_pixmaps();
    GVariantBuilder pixmaps;
    g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
    // Each copy is square, whatever the image's own proportions. A size that cannot be scaled is
    // left out and the others are still offered.
    for (int size : { 32, 64, 128 }) {
        GObjectPtr<GdkPixbuf> scaled(gdk_pixbuf_scale_simple(image, size, size, GDK_INTERP_BILINEAR));
        if (!scaled)
            continue;
        // Gives an image without transparency an opaque alpha channel, so that the loop below can
        // count on four bytes per pixel. FALSE means that no colour is turned transparent.
        GObjectPtr<GdkPixbuf> rgba(gdk_pixbuf_add_alpha(scaled.get(), FALSE, 0, 0, 0));
        int stride = gdk_pixbuf_get_rowstride(rgba.get());
        guchar const* pixels = gdk_pixbuf_read_pixels(rgba.get());
        std::string argb;
        argb.reserve(static_cast<size_t>(size) * size * 4);
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                // Rows may be padded, so a row's start comes from the stride and not from size *
                // 4. A pixel stored as 10, 20, 30, 255 (R, G, B, A) is written out as 255, 10, 20,
                // 30.
                guchar const* p = pixels + y * stride + x * 4;
                argb += static_cast<char>(p[3]);
                argb += static_cast<char>(p[0]);
                argb += static_cast<char>(p[1]);
                argb += static_cast<char>(p[2]);
            }
        }
        // GLib copies the data, so argb may go at the end of this round. At size 32 the array
        // holds 32 * 32 * 4 = 4096 bytes.
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
        g_variant_builder_add(&pixmaps, "(ii@ay)", size, size, bytes);
    }
    return g_variant_builder_end(&pixmaps);
}

// A handler of the tray runs after the bus call has been answered, from the main loop: it may take the
// tray itself down (quit), which must not happen inside the tray's own callback.
void run_later(std::function<void()> fn)
{
    // An unset handler is dropped here, so item_call can pass on_activate unchecked; calling an
    // empty std::function would throw.
    if (!fn)
        return;
    // The idle source owns this copy: the last argument deletes it after its single run, and also
    // if the source is removed before it ran.
    auto* task = new std::function<void()>(std::move(fn));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](void* data) -> int {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        task, [](void* data) { delete static_cast<std::function<void()>*>(data); });
}

// The process id keeps names apart between processes and the counter between trays of one process:
// in process 4321 the first name is org.kde.StatusNotifierItem-4321-1 and the next ends in -2.
std::string next_item_name()
{
    static std::atomic<int> counter { 0 };
    return "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

} // namespace

// The bus's callbacks, with access to the tray they were registered for.
struct TrayCalls {
    // Returns a reference for GDBus to consume, or null for an unknown name, which item_get turns
    // into a D-Bus error.
    static GVariant* item_property(Tray const& tray, std::string const& name)
    {
        auto const& title = tray.m_options.title;
        if (name == "Category")
            return g_variant_new_string("ApplicationStatus");
        if (name == "Id")
            return g_variant_new_string(ICON_NAME);
        if (name == "Title")
            return g_variant_new_string(title.c_str());
        if (name == "Status")
            return g_variant_new_string("Active");
        if (name == "WindowId")
            return g_variant_new_int32(0);
        if (name == "IconThemePath")
            return g_variant_new_string(tray.m_options.icon_file.parent_path().c_str());
        if (name == "Menu")
            return g_variant_new_object_path(MENU_PATH);
        if (name == "ItemIsMenu")
            return g_variant_new_boolean(FALSE); // a left click activates, the menu opens on the right
        // Without an icon file the name is empty, which leaves the host with the pixels of
        // IconPixmap.
        if (name == "IconName")
            return g_variant_new_string(tray.m_options.icon_file.empty() ? "" : ICON_NAME);
        // GDBus drops one reference on a value that is not floating, so an extra one is taken
        // here; without it the first read would use up the tray's own reference.
        if (name == "IconPixmap")
            return g_variant_ref(tray.m_pixmaps);
        if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap")
            return no_pixmaps();
        if (name == "OverlayIconName" || name == "AttentionIconName" || name == "AttentionMovieName")
            return g_variant_new_string("");
        // The four fields are an icon name, its pixels, a title and a description; only the title
        // has content.
        if (name == "ToolTip")
            return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), title.c_str(), "");
        return nullptr;
    }

    static void item_call(GDBusConnection*, char const*, char const*, char const*, char const* method,
        GVariant*, GDBusMethodInvocation* invocation, void* self)
    {
        auto const& tray = *static_cast<Tray*>(self);
        // None of the item's methods has an out argument, so one empty answer fits them all.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        // A left click brings the window; the menu is the host's to show, and the middle click and the
        // wheel do nothing.
        if (std::string_view(method) == "Activate")
            run_later(tray.m_options.on_activate);
    }

    // A getter must give GDBus either a value or a set error, so the null from item_property never
    // goes back alone.
    static GVariant* item_get(GDBusConnection*, char const*, char const*, char const*, char const* property,
        GError** error, void* self)
    {
        auto* value = item_property(*static_cast<Tray*>(self), property);
        if (!value)
            g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No such property %s", property);
        return value;
    }

    // The properties of one menu entry, as dbusmenu has them: only what differs from its defaults.
    static GVariant* entry_properties(Tray::MenuItem const& item)
    {
        GVariantBuilder props;
        g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
        // An empty name marks a separator, which carries nothing but its type. Entry 1 from create
        // gets a label and enabled = false, while entry 3 gets the label alone, since entries are
        // enabled by default.
        if (item.name.empty()) {
            g_variant_builder_add(&props, "{sv}", "type", g_variant_new_string("separator"));
        } else {
            g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(item.label.c_str()));
            if (!item.enabled)
                g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(FALSE));
        }
        return g_variant_builder_end(&props);
    }

    // Builds one node as (id, properties, children). Id 0 is the root, which is not in m_items and
    // has every entry as its child. An entry's own id gives that entry with no children, since the
    // menu is one level deep, and an unknown id gives null.
    static GVariant* layout(Tray const& tray, int parent)
    {
        GVariantBuilder children;
        g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
        if (parent == 0) {
            for (auto const& item : tray.m_items) {
                // Ending a builder uses it up, so each entry gets a new one for its empty child
                // list.
                GVariantBuilder none;
                g_variant_builder_init(&none, G_VARIANT_TYPE("av"));
                // The child list has type av, so each node is boxed in a variant of its own.
                g_variant_builder_add(&children, "v",
                    g_variant_new(
                        "(i@a{sv}@av)", item.id, entry_properties(item), g_variant_builder_end(&none)));
            }
            GVariantBuilder root;
            g_variant_builder_init(&root, G_VARIANT_TYPE("a{sv}"));
            g_variant_builder_add(&root, "{sv}", "children-display", g_variant_new_string("submenu"));
            return g_variant_new(
                "(i@a{sv}@av)", 0, g_variant_builder_end(&root), g_variant_builder_end(&children));
        }
        for (auto const& item : tray.m_items)
            if (item.id == parent)
                return g_variant_new(
                    "(i@a{sv}@av)", item.id, entry_properties(item), g_variant_builder_end(&children));
        return nullptr;
    }

    // The root counts as known although it is not in m_items, so an event on the menu itself is
    // not reported back as an error.
    static bool known(Tray const& tray, int id)
    {
        if (id == 0)
            return true;
        for (auto const& item : tray.m_items)
            if (item.id == id)
                return true;
        return false;
    }

    // Each branch must answer the invocation exactly once, with a value or an error; a path
    // without an answer would leave the host waiting until its call times out.
    static void menu_call(GDBusConnection*, char const*, char const*, char const*, char const* method,
        GVariant* parameters, GDBusMethodInvocation* invocation, void* self)
    {
        auto const& tray = *static_cast<Tray*>(self);
        std::string_view name(method);
        if (name == "GetLayout") {
            // The depth and the list of property names do not affect the answer: there is one
            // level of entries, and each is sent with all its properties.
            gint32 parent = 0, depth = 0;
            g_variant_get(parameters, "(ii@as)", &parent, &depth, nullptr);
            GVariant* tree = layout(tray, parent);
            if (!tree) {
                g_dbus_method_invocation_return_dbus_error(
                    invocation, "org.freedesktop.DBus.Error.InvalidArgs", "No such menu item");
                return;
            }
            // The @ takes over the floating tree. The revision sent along is the number that
            // set_label announces in LayoutUpdated.
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(u@(ia{sv}av))", tray.m_revision, tree));
        } else if (name == "GetGroupProperties") {
            GVariantIter* ids = nullptr;
            g_variant_get(parameters, "(ai@as)", &ids, nullptr);
            std::vector<int> wanted;
            gint32 id = 0;
            while (g_variant_iter_next(ids, "i", &id))
                wanted.push_back(id);
            g_variant_iter_free(ids);
            GVariantBuilder out;
            g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
            // An empty id list asks for all entries. An id that matches none is left out without
            // an error: asking for 3 and 99 gives a single pair, for 3.
            for (auto const& item : tray.m_items)
                if (wanted.empty() || std::find(wanted.begin(), wanted.end(), item.id) != wanted.end())
                    g_variant_builder_add(&out, "(i@a{sv})", item.id, entry_properties(item));
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&out)));
        } else if (name == "GetProperty") {
            gint32 id = 0;
            char const* property = nullptr;
            g_variant_get(parameters, "(i&s)", &id, &property);
            GVariant* found = nullptr;
            for (auto const& item : tray.m_items) {
                if (item.id != id)
                    continue;
                GVariant* props = entry_properties(item);
                found = g_variant_lookup_value(props, property, nullptr);
                // props is still floating, so sinking it and then dropping that reference frees
                // it. found stays valid because the lookup returned a reference of its own.
                g_variant_unref(g_variant_ref_sink(props));
            }
            if (!found) {
                g_dbus_method_invocation_return_dbus_error(
                    invocation, "org.freedesktop.DBus.Error.InvalidArgs", "No such property");
                return;
            }
            // found is not floating, so the tuple takes another reference and the one from the
            // lookup is dropped afterwards.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", found));
            g_variant_unref(found);
        } else if (name == "Event") {
            gint32 id = 0;
            char const* event = nullptr;
            g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
            // The &s format borrows the text from the parameters, so it is copied before the
            // answer gives up the invocation.
            std::string event_id = event;
            g_dbus_method_invocation_return_value(invocation, nullptr);
            tray.menu_event(id, event_id);
        } else if (name == "EventGroup") {
            GVariantIter* events = nullptr;
            g_variant_get(parameters, "(a(isvu))", &events);
            GVariantBuilder errors;
            g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
            gint32 id = 0;
            char const* event = nullptr;
            // The events are sorted before the answer, because the answer lists the ids that were
            // not found. With events for 3 and 99, 99 goes back in idErrors and 3 is passed to
            // menu_event afterwards.
            std::vector<std::pair<int, std::string>> taken;
            while (g_variant_iter_next(events, "(i&svu)", &id, &event, nullptr, nullptr)) {
                if (known(tray, id))
                    taken.emplace_back(id, event);
                else
                    g_variant_builder_add(&errors, "i", id);
            }
            g_variant_iter_free(events);
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(@ai)", g_variant_builder_end(&errors)));
            for (auto const& [item, what] : taken)
                tray.menu_event(item, what);
        } else if (name == "AboutToShow") {
            // FALSE tells the host that the layout it holds is current: set_label signals a change
            // when it happens, so opening the menu needs no refresh.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
        } else if (name == "AboutToShowGroup") {
            g_dbus_method_invocation_return_value(invocation,
                g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                    g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
        } else {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.DBus.Error.UnknownMethod", "No such method");
        }
    }

    // These values are the same for each tray, so the user data is not used. IconThemePath is a
    // list of strings here, unlike the item's single string, and is empty.
    static GVariant* menu_get(
        GDBusConnection*, char const*, char const*, char const*, char const* property, GError** error, void*)
    {
        std::string_view name(property);
        if (name == "Version")
            return g_variant_new_uint32(3);
        if (name == "TextDirection")
            return g_variant_new_string("ltr");
        if (name == "Status")
            return g_variant_new_string("normal");
        if (name == "IconThemePath")
            return g_variant_new_strv(nullptr, 0);
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No such property %s", property);
        return nullptr;
    }
};

// create asks this first, so without a host it exports no object and claims no name.
Result<void> tray_host_available()
{
    // Asked on the user's own bus only: without one, no bus is started for the tray.
    if (!platform::linux_host::session_bus_name_has_owner(WATCHER_NAME))
        return Error { "no tray host (StatusNotifierWatcher) on the session bus" };
    return {};
}

Result<std::unique_ptr<Tray>> Tray::create(Options options)
{
    QF_TRY_VOID(tray_host_available());
    // The bus callbacks get this object's address as user data, and it stays the same when the
    // unique_ptr is moved to the caller. On an early return the destructor undoes the steps
    // already taken.
    std::unique_ptr<Tray> tray(new Tray);
    tray->m_options = std::move(options);
    // Ids start at 1 because 0 is the menu's root, and they must stay unique because clicks are
    // matched by id. The second field is the name passed to on_menu; the title entry is disabled,
    // so it works as a heading.
    tray->m_items = {
        { 1, "title", tray->m_options.title, false },
        { 2, "", "", true },
        { 3, "show_main_window", "Open window", true },
        { 4, "check_update", "Check for updates", true },
        { 5, "", "", true },
        { 6, "quit", "Quit", true },
    };
    // Sinking makes the tray an owner of the array, which is built once here and reused for later
    // reads.
    tray->m_pixmaps = g_variant_ref_sink(icon_pixmaps(tray->m_options.icon_png));

    GErrorSlot error;
    // This is the process's shared connection, which dropping our reference need not close. The
    // destructor therefore has to unregister the objects and release the name itself.
    tray->m_bus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!tray->m_bus)
        return Error { "no session bus: " + error.message_or("unknown error") };
    auto* bus = tray->m_bus.get();

    static GDBusInterfaceVTable const item_vtable { TrayCalls::item_call, TrayCalls::item_get, nullptr, {} };
    static GDBusInterfaceVTable const menu_vtable { TrayCalls::menu_call, TrayCalls::menu_get, nullptr, {} };
    // Both objects are exported before the name is claimed and announced, so a host that hears of
    // the item finds them in place. A registration id of 0 means failure.
    tray->m_item_registration = g_dbus_connection_register_object(
        bus, ITEM_PATH, item_interface(), &item_vtable, tray.get(), nullptr, error.out());
    if (!tray->m_item_registration)
        return Error { "cannot serve the tray icon: " + error.message_or("unknown error") };
    tray->m_menu_registration = g_dbus_connection_register_object(
        bus, MENU_PATH, menu_interface(), &menu_vtable, tray.get(), nullptr, error.out());
    if (!tray->m_menu_registration)
        return Error { "cannot serve the tray menu: " + error.message_or("unknown error") };

    // Our own name for the item (DO_NOT_QUEUE): the host follows the item by it and drops the icon when
    // the name goes.
    tray->m_bus_name = next_item_name();
    GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", tray->m_bus_name.c_str(), 4u),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, nullptr, error.out());
    // Stays 0 when the call itself fails, so the one test for 1, the reply for a name that is now
    // ours, covers both a failed call and a refusal.
    guint32 reply = 0;
    if (owned) {
        g_variant_get(owned, "(u)", &reply);
        g_variant_unref(owned);
    }
    if (reply != 1) {
        auto why = error ? error.message_or("") : "the name is taken";
        // Cleared so that the destructor does not try to release a name the tray never owned.
        tray->m_bus_name.clear();
        return Error { "cannot own the tray icon's name: " + why };
    }

    // Waits for the watcher's answer, so that a refusal at start-up reaches the caller as an
    // error; register_with_watcher only prints one.
    GVariant* registered = g_dbus_connection_call_sync(bus, WATCHER_NAME, WATCHER_PATH, WATCHER_NAME,
        "RegisterStatusNotifierItem", g_variant_new("(s)", tray->m_bus_name.c_str()), nullptr,
        G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, nullptr, error.out());
    if (!registered)
        return Error { "the tray host did not take the icon: " + error.message_or("unknown error") };
    g_variant_unref(registered);
    // Set before the watch starts, because the watch also reports a watcher that is already there.
    // With the flag set, that first report does not register the item twice.
    tray->m_registered = true;

    // A host that goes away and comes back (a panel restarting) is told about the item again.
    tray->m_watch = g_bus_watch_name_on_connection(
        bus, WATCHER_NAME, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, char const*, char const*, void* self) {
            // When the watcher leaves, the second handler clears the flag; on its return this
            // handler finds it clear and registers again.
            auto* owner = static_cast<Tray*>(self);
            if (!owner->m_registered)
                owner->register_with_watcher();
        },
        [](GDBusConnection*, char const*, void* self) { static_cast<Tray*>(self)->m_registered = false; },
        tray.get(), nullptr);
    return tray;
}

void Tray::register_with_watcher()
{
    // Set when the call is sent and not when it is answered, so a repeated report of the same
    // watcher sends no second call.
    m_registered = true;
    g_dbus_connection_call(
        m_bus.get(), WATCHER_NAME, WATCHER_PATH, WATCHER_NAME, "RegisterStatusNotifierItem",
        g_variant_new("(s)", m_bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, nullptr,
        [](GObject* source, GAsyncResult* result, void*) {
            // The answer may arrive after the tray is gone, so this callback gets no pointer to it
            // and works from the connection alone.
            GErrorSlot error;
            if (GVariant* reply
                = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()))
                g_variant_unref(reply);
            else
                std::fprintf(stderr, "system tray: the returning tray host did not take the icon: %s\n",
                    error.message_or("unknown error").c_str());
        },
        nullptr);
}

Tray::~Tray()
{
    // Null when create stopped before it had a connection; nothing was exported or claimed in that
    // case.
    auto* bus = m_bus.get();
    // The watch ends first, so that its handlers are not called with a tray that is being
    // destroyed.
    if (m_watch)
        g_bus_unwatch_name(m_watch);
    if (bus && m_item_registration)
        g_dbus_connection_unregister_object(bus, m_item_registration);
    if (bus && m_menu_registration)
        g_dbus_connection_unregister_object(bus, m_menu_registration);
    if (bus && !m_bus_name.empty()) {
        // Sent without waiting: the name's release is what takes the icon off the host.
        g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "ReleaseName", g_variant_new("(s)", m_bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
            nullptr, nullptr, nullptr);
        // The call above only queues its message; the flush sends it out before the process can
        // end, as it may right after a quit.
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
    if (m_pixmaps)
        g_variant_unref(m_pixmaps);
}

void Tray::menu_event(int id, std::string const& event) const
{
    // Hosts also report events such as hovering or opening; a click is the only one acted on.
    if (event != "clicked")
        return;
    for (auto const& item : m_items) {
        if (item.id == id && !item.name.empty() && item.enabled && m_options.on_menu) {
            // The handler and the name are copied into the task, so it can still run if the tray
            // is destroyed first. A click on id 3 calls the handler with "show_main_window", while
            // ids 1, 2 and 5 never get here.
            run_later([handler = m_options.on_menu, name = item.name] { handler(name); });
            return;
        }
    }
}

// Translates the two English forms of the update entry and returns other text unchanged. A missing
// translation, or one without the {version} placeholder, also falls back to the English.
std::string tray_update_text(std::string const& english, app::NativeTexts const& texts)
{
    static std::string const update_prefix = "Update to v";
    if (english == "Check for updates")
        return texts.check_update.empty() ? english : texts.check_update;
    if (english.starts_with(update_prefix) && !texts.update_to.empty()) {
        auto at = texts.update_to.find("{version}");
        // The 9 is the length of "{version}". The prefix includes the v, so "Update to v2.1.0"
        // yields "2.1.0", and the translation "Get {version} now" becomes "Get 2.1.0 now". Only
        // the first placeholder is replaced.
        if (at != std::string::npos)
            return std::string(texts.update_to).replace(at, 9, english.substr(update_prefix.size()));
    }
    return english;
}

// One bad value rejects the whole set, so a caller never gets half of the texts; keys that are not
// in the table are ignored.
Result<app::NativeTexts> read_native_texts(Json const& args)
{
    if (!args.is_object())
        return Error { "the native texts are not an object" };
    app::NativeTexts texts;
    std::pair<char const*, std::string*> const fields[] = { { "openWindow", &texts.open_window },
        { "checkForUpdates", &texts.check_update }, { "updateTo", &texts.update_to }, { "quit", &texts.quit },
        { "open", &texts.open }, { "openWith", &texts.open_with } };
    for (auto [key, out] : fields) {
        auto found = args.find(key);
        // A missing or null text is not an error and leaves its field as it was constructed. The
        // limit below counts bytes, not letters: 200 pass and 201 do not.
        if (found == args.end() || found->is_null())
            continue;
        // The bus carries only valid UTF-8; a menu entry needs no more than a short line.
        if (!found->is_string() || found->get_ref<std::string const&>().size() > 200
            || !is_valid_utf8(found->get_ref<std::string const&>()))
            return Error { std::string("the native text ") + key + " is not a short UTF-8 string" };
        *out = found->get<std::string>();
    }
    return texts;
}

// Changes the label of the entry with this name and tells the host. An unknown name or an
// unchanged label sends no signal and leaves the revision alone.
void Tray::set_label(std::string const& name, std::string const& text)
{
    for (auto& item : m_items) {
        if (item.name != name || item.label == text)
            continue;
        item.label = text;
        // Raised before the signals go out, so a host that reacts with GetLayout is given the new
        // number.
        ++m_revision;
        // Carries the entry's full current properties, not just the label; the second list of the
        // signal, for removed properties, stays empty.
        GVariantBuilder updated;
        g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
        g_variant_builder_add(&updated, "(i@a{sv})", item.id, TrayCalls::entry_properties(item));
        g_dbus_connection_emit_signal(m_bus.get(), nullptr, MENU_PATH, MENU_INTERFACE,
            "ItemsPropertiesUpdated",
            g_variant_new("(@a(ia{sv})@a(ias))", g_variant_builder_end(&updated),
                g_variant_new_array(G_VARIANT_TYPE("(ias)"), nullptr, 0)),
            nullptr);
        // Parent 0 marks the whole menu as changed, so a host that follows layouts rather than
        // single properties also fetches the new label.
        g_dbus_connection_emit_signal(m_bus.get(), nullptr, MENU_PATH, MENU_INTERFACE, "LayoutUpdated",
            g_variant_new("(ui)", m_revision, 0), nullptr);
    }
}

} // namespace qf::shell
