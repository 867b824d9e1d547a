#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::folder_view {

// folder_view_*: all synchronous.
void register_commands(ipc::CommandTable& table);

} // namespace qf::folder_view
