#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::platform {
class PathRules;
}

namespace qf::folder_view {

// folder_view_*: all synchronous. Folders are keyed by the host's `paths`, which outlive the table.
void register_commands(ipc::CommandTable& table, platform::PathRules const& paths);

} // namespace qf::folder_view
