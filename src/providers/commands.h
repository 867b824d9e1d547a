#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::settings {
class SettingsListeners;
}

namespace qf::providers {

// The eight provider commands (all asynchronous, their work on the async runtime's workers).
void register_commands(ipc::CommandTable& table);

// A saved change of the gateway address: the new override, then every provider cache forgotten.
void follow_settings(settings::SettingsListeners& listeners);

// The set-up step: the gateway address override from the saved setting.
void apply_gateway_url_setting();

} // namespace qf::providers
