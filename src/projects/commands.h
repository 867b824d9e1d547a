#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::projects {

void register_commands(ipc::CommandTable& table);

} // namespace qf::projects
