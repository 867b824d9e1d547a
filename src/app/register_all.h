#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::app {

// Hands the real host to what runs before the first command: the settings' host adjustment, and the files
// other subsystems keep inside pack folders (before the packs are loaded). Every program
// calls it first thing in main (command_table() calls it too).
void connect_host();

// The table with every subsystem's commands, built once on first use and never changed afterwards.
ipc::CommandTable const& command_table();

} // namespace qf::app
