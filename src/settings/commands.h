#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::settings {

class SettingsListeners;

// The settings, shortcut and palette commands; a saved settings_set tells the `listeners` (which outlive
// the table).
void register_commands(ipc::CommandTable& table, SettingsListeners const& listeners);

} // namespace qf::settings
