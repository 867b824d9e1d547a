// The GIO module: questions to the session bus.

#include "platform/linux/gio_module.h"
#include "platform/linux/gobject_ptr.h"

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace qf::platform::gio_impl {

namespace {

// Asks the session bus whether names are owned or startable, and sends requests to the previewer
// and the file manager. A request runs on a connection from connect(), which is null without a bus
// address and closes itself when the function returns. Name questions go through bus_says() and
// call(), and a null value in Reply marks failure. The exported function at the end hands these
// functions, and two defined elsewhere, to the loader as one table.
constexpr int TIMEOUT_MS = 1000;
constexpr char const* PREVIEWER_NAME = "org.gnome.NautilusPreviewer";
constexpr char const* PREVIEWER_PATH = "/org/gnome/NautilusPreviewer";

// A connection of our own: closed, then released.
struct ConnectionDeleter {
    void operator()(GDBusConnection* connection) const
    {
        // Closing comes before the release, while the reference is still held. Errors from closing
        // are ignored, and unique_ptr doesn't run this for a null connection.
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        linux_host::GObjectUnref {}(connection);
    }
};
using Connection = std::unique_ptr<GDBusConnection, ConnectionDeleter>;

// Never start a bus of our own (no autolaunch): only an address given, or the per-user socket.
std::string session_bus_address()
{
    if (char const* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return address;
    char const* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    // The error_code overload keeps an unreadable runtime folder from throwing; it simply counts
    // as no socket.
    if (runtime && *runtime && std::filesystem::is_socket(std::filesystem::path(runtime) / "bus", ec))
        return std::string("unix:path=") + runtime + "/bus";
    return {};
}

Connection connect()
{
    auto address = session_bus_address();
    if (address.empty())
        return nullptr;
    // The message-bus flag makes GDBus say Hello during setup, which a bus requires before it
    // routes other calls.
    auto flags = static_cast<GDBusConnectionFlags>(
        G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    return Connection(
        g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, nullptr));
}

// Owns the value of one call. It is handed over by reference, since a copy would unref the same
// value a second time.
struct Reply {
    GVariant* value { nullptr };
    std::string error;
    ~Reply()
    {
        if (value)
            g_variant_unref(value);
    }
};

void call(Connection const& bus, char const* name, char const* path, char const* interface,
    char const* method, GVariant* arguments, GVariantType const* reply_type, Reply& reply)
{
    linux_host::GErrorSlot error;
    // A floating `arguments` value is consumed here, so callers pass g_variant_new() directly and
    // free nothing. A null `reply_type` accepts a reply of whatever type.
    reply.value = g_dbus_connection_call_sync(bus.get(), name, path, interface, method, arguments, reply_type,
        G_DBUS_CALL_FLAGS_NONE, TIMEOUT_MS, nullptr, error.out());
    if (error)
        reply.error = error.message_or("");
}

// Only "NameHasOwner" is asked with the name as argument; another method must take no arguments
// and return a string list, which is searched for the name.
bool bus_says(Connection const& bus, char const* method, std::string const& name)
{
    Reply reply;
    if (std::string(method) == "NameHasOwner") {
        call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
            g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), reply);
        // Stays FALSE when the call failed, so no answer reads as not owned.
        gboolean owned = FALSE;
        if (reply.value)
            g_variant_get(reply.value, "(b)", &owned);
        return owned;
    }
    call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, nullptr,
        G_VARIANT_TYPE("(as)"), reply);
    if (!reply.value)
        return false;
    GVariantIter* names = nullptr;
    g_variant_get(reply.value, "(as)", &names);
    bool found = false;
    gchar* entry = nullptr;
    // The loop frees the previous string on each step, so it runs to the end even after a match;
    // breaking out early would leak `entry`.
    while (g_variant_iter_loop(names, "s", &entry))
        found = found || name == entry;
    g_variant_iter_free(names);
    return found;
}

} // namespace

bool session_bus_name_has_owner(std::string const& name)
{
    auto bus = connect();
    return bus && bus_says(bus, "NameHasOwner", name);
}

bool session_bus_name_available(std::string const& name)
{
    auto bus = connect();
    // The second question is asked only when nobody owns the name yet, so a running service costs
    // one round trip.
    return bus && (bus_says(bus, "NameHasOwner", name) || bus_says(bus, "ListActivatableNames", name));
}

bool previewer_available() { return session_bus_name_available(PREVIEWER_NAME); }

Result<void> previewer_show(std::string const& uri)
{
    auto bus = connect();
    if (!bus)
        return Error { "No session bus" };
    Reply reply;
    call(bus, PREVIEWER_NAME, PREVIEWER_PATH, PREVIEWER_NAME, "ShowFile",
        g_variant_new("(sib)", uri.c_str(), 0, FALSE), nullptr, reply);
    // With no reply type demanded, an empty reply still gives a non-null value; null means the
    // call itself failed.
    if (!reply.value)
        return Error { "GNOME previewer: " + reply.error };
    return {};
}

Result<void> previewer_close()
{
    auto bus = connect();
    if (!bus)
        return Error { "No session bus" };
    Reply reply;
    call(bus, PREVIEWER_NAME, PREVIEWER_PATH, PREVIEWER_NAME, "Close", nullptr, nullptr, reply);
    if (!reply.value)
        return Error { "GNOME previewer: " + reply.error };
    return {};
}

Result<void> file_manager_show_items(std::vector<std::string> const& uris)
{
    constexpr char const* NAME = "org.freedesktop.FileManager1";
    auto bus = connect();
    if (!bus)
        return Error { "No session bus" };
    if (!bus_says(bus, "NameHasOwner", NAME) && !bus_says(bus, "ListActivatableNames", NAME))
        return Error { "No file manager on the session bus" };
    // Begun only after the early returns above, because g_variant_new() below is what consumes the
    // builder and frees its contents.
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    for (auto const& uri : uris)
        g_variant_builder_add(&items, "s", uri.c_str());
    Reply reply;
    // A file manager started for the call may take a while to answer.
    linux_host::GErrorSlot error;
    // Made directly rather than through call(), whose limit is 1000 ms; here it is 10000.
    reply.value
        = g_dbus_connection_call_sync(bus.get(), NAME, "/org/freedesktop/FileManager1", NAME, "ShowItems",
            g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, error.out());
    if (error)
        reply.error = error.message_or("");
    if (!reply.value)
        return Error { "File manager: " + reply.error };
    return {};
}

} // namespace qf::platform::gio_impl

// C linkage and default visibility keep the symbol findable by its plain name.
extern "C" __attribute__((visibility("default"))) qf::platform::GioModule const* qf_gio_module_v1()
{
    namespace impl = qf::platform::gio_impl;
    // The entries are matched by position, so their order must follow the fields of GioModule.
    // Static storage keeps the returned pointer valid while the module stays loaded.
    static constexpr qf::platform::GioModule table {
        impl::app_choices_for_path,
        impl::launch_app_on_path,
        impl::session_bus_name_has_owner,
        impl::session_bus_name_available,
        impl::previewer_available,
        impl::previewer_show,
        impl::previewer_close,
        impl::file_manager_show_items,
    };
    return &table;
}
