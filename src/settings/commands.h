#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::settings {

// The settings, shortcut and palette commands.
void register_commands(ipc::CommandTable& table);

} // namespace qf::settings
