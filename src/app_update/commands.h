#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::app_update {

void register_commands(ipc::CommandTable& table);

} // namespace qf::app_update
