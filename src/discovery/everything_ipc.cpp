#include "discovery/everything_ipc.h"

namespace qf::discovery {

namespace {

// Everything's window is looked up by its class names; no window system of this host has them.
bool find_everything_window() { return false; }

} // namespace

EngineStatus everything_status()
{
    if (find_everything_window())
        return { true, "Everything IPC window found" };
    return { false, "Everything IPC window not found \xE2\x80\x94 install/start Everything (voidtools)" };
}

Result<DiscoveryPage> everything_ipc_query(std::string const&, std::uint32_t, std::uint32_t)
{
    return Error { "Everything IPC unavailable \xE2\x80\x94 install/start Everything" };
}

} // namespace qf::discovery
