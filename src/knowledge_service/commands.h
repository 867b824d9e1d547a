#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::knowledge_service {

// The eight knowledge commands.
void register_commands(ipc::CommandTable& table);

// Follows saved changes of the settings that hold the service's address and token.
void register_settings_hooks();

} // namespace qf::knowledge_service
