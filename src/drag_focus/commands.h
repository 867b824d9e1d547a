#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::drag_focus {

class OutboundPaths;

// The commands arm and clear `paths`, which the window's drag host reads when a drag leaves the window.
void register_commands(ipc::CommandTable& table, OutboundPaths& paths);

} // namespace qf::drag_focus
