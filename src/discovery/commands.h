#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::discovery {

void register_commands(ipc::CommandTable& table);
// A saved `core.discoveryBlacklist` reloads the exclusion list.
void register_settings_hooks();

} // namespace qf::discovery
