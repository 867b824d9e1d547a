#include "platform/linux/session_bus.h"

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>

namespace qf::platform::linux_host {

namespace {

// Never start a bus of our own (no autolaunch): only an address given, or the per-user socket.
bool session_bus_present()
{
    if (char const* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return true;
    char const* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    return runtime && *runtime && std::filesystem::is_socket(std::filesystem::path(runtime) / "bus", ec);
}

} // namespace

bool session_bus_name_has_owner(std::string const& name)
{
    if (!session_bus_present())
        return false;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return false;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 500, nullptr, nullptr);
    bool owned = false;
    if (reply) {
        gboolean value = FALSE;
        g_variant_get(reply, "(b)", &value);
        owned = value;
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return owned;
}

} // namespace qf::platform::linux_host
