#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::settings {
class SettingsListeners;
}

namespace qf::discovery {

class Discovery;

// The commands over the discovery state (which outlives the table).
void register_commands(ipc::CommandTable& table, Discovery& discovery);
// A saved `core.discoveryBlacklist` reloads the exclusion list of `discovery`.
void follow_settings(settings::SettingsListeners& listeners, Discovery& discovery);

} // namespace qf::discovery
