#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::deps_probe {

void register_commands(ipc::CommandTable& table);

} // namespace qf::deps_probe
