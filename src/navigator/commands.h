#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::navigator {

void register_commands(ipc::CommandTable& table);

} // namespace qf::navigator
