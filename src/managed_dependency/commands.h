#pragma once

// The managed-dependency IPC commands.

#include "managed_dependency/host.h"

namespace qf::ipc {
class CommandTable;
}

namespace qf::managed_dependency {

// The work runs over the host's parts in `host`, which outlive the table.
void register_commands(ipc::CommandTable& table, DependencyHost host);

} // namespace qf::managed_dependency
