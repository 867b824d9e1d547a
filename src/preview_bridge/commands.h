#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::preview_bridge {

// preview_load and the preview bridge commands.
void register_commands(ipc::CommandTable& table);

} // namespace qf::preview_bridge
