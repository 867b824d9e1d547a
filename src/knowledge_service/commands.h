#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::platform {
class HostServices;
class HttpClient;
} // namespace qf::platform

namespace qf::settings {
class SettingsListeners;
}

namespace qf::knowledge_service {

// The eight knowledge commands, their exchanges over `http`; a copied secret goes to the clipboard of the
// host's `services` (both outlive the table).
void register_commands(
    ipc::CommandTable& table, platform::HostServices const& services, platform::HttpClient const& http);

// Follows saved changes of the settings that hold the service's address and token.
void follow_settings(settings::SettingsListeners& listeners);

} // namespace qf::knowledge_service
