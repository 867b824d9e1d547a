#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::platform {
class NativeSearch;
}

namespace qf::discovery {

// The commands search through the host's `search` (it outlives the table).
void register_commands(ipc::CommandTable& table, platform::NativeSearch const& search);
// A saved `core.discoveryBlacklist` reloads the exclusion list.
void register_settings_hooks();

} // namespace qf::discovery
