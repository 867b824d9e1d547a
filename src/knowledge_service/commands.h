#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::platform {
class HostServices;
class HttpClient;
} // namespace qf::platform

namespace qf::knowledge_service {

// The eight knowledge commands, their exchanges over `http`; a copied secret goes to the clipboard of the
// host's `services` (both outlive the table).
void register_commands(
    ipc::CommandTable& table, platform::HostServices const& services, platform::HttpClient const& http);

// Follows saved changes of the settings that hold the service's address and token.
void register_settings_hooks();

} // namespace qf::knowledge_service
