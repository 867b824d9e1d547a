#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::drag_focus {

void register_commands(ipc::CommandTable& table);

} // namespace qf::drag_focus
