#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::platform {
class PathRules;
}

namespace qf::favorites {

// favorites_*, favorites_os_hook_* and visit_stats_*: all synchronous. Visited paths are matched by the
// host's `paths`, which outlive the table.
void register_commands(ipc::CommandTable& table, platform::PathRules const& paths);

} // namespace qf::favorites
