#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::ai {

void register_commands(ipc::CommandTable& table);

} // namespace qf::ai
