// A stand-in session-bus service for tests:
//   qf-fake-bus-service RECORD_FILE NAME...
// owns each NAME, serves the previewer's object (ShowFile, Close), the file manager's (ShowItems) and a tray
// host's watcher (RegisterStatusNotifierItem, recorded as the item's bus name and object path: an item that
// gives only a path is the caller's), and appends every call to RECORD_FILE; prints "ready" once all names
// are owned.

#include <gio/gio.h>

#include <cstdio>
#include <string>

namespace {

// GDBus checks incoming calls against this description before on_call runs, so the argument types
// here and the format string that unpacks them there must be changed together.
char const* const INTROSPECTION = "<node><interface name='org.gnome.NautilusPreviewer'>"
                                  "<method name='ShowFile'><arg type='s' direction='in'/>"
                                  "<arg type='i' direction='in'/><arg type='b' direction='in'/></method>"
                                  "<method name='Close'/></interface></node>";
char const* const FILE_MANAGER = "<node><interface name='org.freedesktop.FileManager1'>"
                                 "<method name='ShowItems'><arg type='as' direction='in'/>"
                                 "<arg type='s' direction='in'/></method></interface></node>";

// Served with a property getter besides on_call; the types declared for the properties must match
// what on_watcher_property returns.
char const* const WATCHER
    = "<node><interface name='org.kde.StatusNotifierWatcher'>"
      "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
      "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
      "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
      "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
      "<property name='ProtocolVersion' type='i' access='read'/>"
      "</interface></node>";

std::string g_record;
// Names requested but not yet owned; "ready" is printed when it reaches zero.
int g_pending = 0;

// Opens and closes the file for each line, so a line has left the stdio buffer by the time the
// function returns. If the file cannot be opened, the line is dropped.
void record(std::string const& line)
{
    if (FILE* f = std::fopen(g_record.c_str(), "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// Shared by all three objects and told apart by method name alone. The line is recorded before the
// reply is sent, so a caller that has its reply can already find the call in the file.
void on_call(GDBusConnection*, char const* sender, char const*, char const*, char const* method,
    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer)
{
    if (std::string(method) == "ShowFile") {
        char const* uri = nullptr;
        gint32 window = 0;
        gboolean toggle = FALSE;
        g_variant_get(parameters, "(&sib)", &uri, &window, &toggle);
        record(std::string("ShowFile ") + uri + " " + std::to_string(window) + " "
            + (toggle ? "true" : "false"));
    } else if (std::string(method) == "ShowItems") {
        GVariantIter* items = nullptr;
        char const* startup = nullptr;
        // The array comes as an iterator that this function owns and frees below, while the
        // startup string is borrowed.
        g_variant_get(parameters, "(as&s)", &items, &startup);
        std::string line = "ShowItems";
        gchar* item = nullptr;
        // The loop call frees the previous item each round and the last one when it ends, so
        // leaving the loop early would leak an item.
        while (g_variant_iter_loop(items, "s", &item))
            line += std::string(" ") + item;
        g_variant_iter_free(items);
        record(line + " [" + startup + "]");
    } else if (std::string(method) == "RegisterStatusNotifierItem") {
        char const* service = nullptr;
        g_variant_get(parameters, "(&s)", &service);
        std::string item = service;
        // A caller :1.5 that sends "/Item" is recorded as ":1.5 /Item"; one that sends the name
        // "a.b" is recorded as "a.b /StatusNotifierItem".
        if (item.starts_with("/"))
            record(std::string("RegisterStatusNotifierItem ") + sender + " " + item);
        else
            record("RegisterStatusNotifierItem " + item + " /StatusNotifierItem");
    } else {
        // Close and RegisterStatusNotifierHost leave just their name.
        record(method);
    }
    // None of the methods has an out argument, so a null value, meaning an empty tuple, is the
    // right reply for each.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_watcher_property(
    GDBusConnection*, char const*, char const*, char const*, char const* property, GError**, gpointer)
{
    std::string name = property;
    if (name == "IsStatusNotifierHostRegistered")
        return g_variant_new_boolean(TRUE);
    if (name == "ProtocolVersion")
        return g_variant_new_int32(0);
    // What remains is RegisteredStatusNotifierItems, always an empty list. The length 0 is needed
    // with a null array; -1 would make GLib look for a terminator.
    return g_variant_new_strv(nullptr, 0);
}

// Called for each name once it is owned. While another process holds one of the names, the count
// stays above zero and "ready" does not appear. The flush matters because stdout into a pipe is
// buffered, and this process goes on running.
void on_acquired(GDBusConnection*, char const*, gpointer)
{
    if (--g_pending == 0) {
        std::printf("ready\n");
        std::fflush(stdout);
    }
}

} // namespace

// Returns 2 when the record file or the names are missing and 1 without a session bus. Objects are
// registered before any name is requested, so a client that sees a name also finds its object.
int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    g_record = argv[1];
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus)
        return 1;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(INTROSPECTION, nullptr);
    GDBusInterfaceVTable vtable { on_call, nullptr, nullptr, {} };
    g_dbus_connection_register_object(
        bus, "/org/gnome/NautilusPreviewer", node->interfaces[0], &vtable, nullptr, nullptr, nullptr);
    GDBusNodeInfo* manager = g_dbus_node_info_new_for_xml(FILE_MANAGER, nullptr);
    g_dbus_connection_register_object(
        bus, "/org/freedesktop/FileManager1", manager->interfaces[0], &vtable, nullptr, nullptr, nullptr);
    GDBusNodeInfo* watcher = g_dbus_node_info_new_for_xml(WATCHER, nullptr);
    GDBusInterfaceVTable watcher_vtable { on_call, on_watcher_property, nullptr, {} };
    g_dbus_connection_register_object(
        bus, "/StatusNotifierWatcher", watcher->interfaces[0], &watcher_vtable, nullptr, nullptr, nullptr);
    // Three names make argc 5 and the count 3. It is set before the main loop runs, and the
    // callbacks are delivered from that loop.
    g_pending = argc - 2;
    for (int i = 2; i < argc; ++i)
        g_bus_own_name_on_connection(
            bus, argv[i], G_BUS_NAME_OWNER_FLAGS_NONE, on_acquired, nullptr, nullptr, nullptr);
    // Nothing quits this loop: the service runs until it is ended from outside.
    g_main_loop_run(g_main_loop_new(nullptr, FALSE));
    return 0;
}
