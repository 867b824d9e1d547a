#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::app {

// The table with every subsystem's commands, built once on first use and never changed afterwards.
ipc::CommandTable const& command_table();

} // namespace qf::app
