#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::platform {
class HostServices;
}

namespace qf::settings {
class SettingReader;
class SettingsListeners;
} // namespace qf::settings

namespace qf::knowledge_service {

class ServiceAddress;
struct ServiceLink;

// The eight knowledge commands, their exchanges over `link`; a copied secret goes to the clipboard of the
// host's `services` (the services and the link's parts outlive the table).
void register_commands(ipc::CommandTable& table, platform::HostServices const& services, ServiceLink link);

// The saved changes of the settings that hold the service's address and token go to `address`.
void follow_settings(settings::SettingsListeners& listeners, ServiceAddress& address);

// At start: the saved address and token go to `address` (empty texts clear its slots).
void apply_address_settings(ServiceAddress& address, settings::SettingReader const& settings);

} // namespace qf::knowledge_service
