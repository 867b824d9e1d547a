#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::shell_icons {

struct ShellIconHost;

class IconCache;

// shell_icon_get, shell_icon_get_many, over the host's parts and the icon `cache` of that host (all outlive
// the table).
void register_commands(ipc::CommandTable& table, ShellIconHost host, IconCache& cache);

} // namespace qf::shell_icons
