#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::knowledge_service {

// The eight knowledge commands; also hooks the settings that hold the service's address and token.
void register_commands(ipc::CommandTable& table);

} // namespace qf::knowledge_service
