#pragma once

#include "ai/host.h"

namespace qf::ipc {
class CommandTable;
}

namespace qf::ai {

// The commands reach the host through `host` (path rules and home folder for agent paths, programs for
// project editors), whose parts outlive the table.
void register_commands(ipc::CommandTable& table, AiHost host);

} // namespace qf::ai
