/*
 * Declares the function that adds the palette's commands to a table.
 */
#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::palette {

void register_commands(ipc::CommandTable& table);

} // namespace qf::palette
