#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::open_with {

// Opening with the default program, the Open-with dialog, the trash folder, torrents, terminals, open
// tools and the desktop's context menu.
void register_commands(ipc::CommandTable& table);

} // namespace qf::open_with
