#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::settings {
class SettingReader;
class SettingsListeners;
} // namespace qf::settings

namespace qf::providers {

class ProviderService;

// The eight provider commands (all asynchronous, their work on the async runtime's workers) over
// `service`, which outlives the table.
void register_commands(ipc::CommandTable& table, ProviderService& service);

// A saved change of the gateway address: the new override, then every provider cache forgotten.
void follow_settings(settings::SettingsListeners& listeners, ProviderService& service);

// The set-up step: the gateway address override from the saved setting.
void apply_gateway_url_setting(ProviderService& service, settings::SettingReader const& settings);

} // namespace qf::providers
