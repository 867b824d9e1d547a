#pragma once

// The managed-dependency IPC commands.

namespace qf::ipc {
class CommandTable;
}

namespace qf::managed_dependency {

void register_commands(ipc::CommandTable& table);

} // namespace qf::managed_dependency
