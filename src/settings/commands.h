#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::settings {

class SettingsListeners;
class Store;

// The settings, shortcut and palette commands over `store`; a saved settings_set tells the `listeners`
// (both outlive the table).
void register_commands(ipc::CommandTable& table, Store const& store, SettingsListeners const& listeners);

} // namespace qf::settings
