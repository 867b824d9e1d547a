#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::shell_icons {

struct ShellIconHost;

// shell_icon_get, shell_icon_get_many, over the host's parts (they outlive the table) and the process-wide
// icon cache.
void register_commands(ipc::CommandTable& table, ShellIconHost host);

} // namespace qf::shell_icons
