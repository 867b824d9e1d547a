#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::discovery {

class Discovery;

// The commands over the discovery state (which outlives the table).
void register_commands(ipc::CommandTable& table, Discovery& discovery);
// A saved `core.discoveryBlacklist` reloads the exclusion list of `discovery`.
void register_settings_hooks(Discovery& discovery);

} // namespace qf::discovery
