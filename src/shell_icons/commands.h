#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::shell_icons {

// shell_icon_get, shell_icon_get_many.
void register_commands(ipc::CommandTable& table);

} // namespace qf::shell_icons
