#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::favorites {

// favorites_*, favorites_os_hook_* and visit_stats_*: all synchronous.
void register_commands(ipc::CommandTable& table);

} // namespace qf::favorites
