#pragma once

#include "discovery/host.h"

namespace qf::ipc {
class CommandTable;
}

namespace qf::discovery {

// The commands search through the host's search engine and compare paths by its rules (both outlive the
// table).
void register_commands(ipc::CommandTable& table, DiscoveryHost const& host);
// A saved `core.discoveryBlacklist` reloads the exclusion list, in the normal form of `rules`.
void register_settings_hooks(platform::PathRules const& rules);

} // namespace qf::discovery
