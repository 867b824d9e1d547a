#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::file_ops {

void register_commands(ipc::CommandTable& table);

} // namespace qf::file_ops
