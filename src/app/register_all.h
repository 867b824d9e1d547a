#pragma once

#include "common/result.h"

namespace qf::ipc {
class CommandTable;
}

namespace qf::open_with {
class Presenters;
}

namespace qf::drag_focus {
class OutboundPaths;
}

namespace qf::app {

// Keeps the values of pack settings that are read before load_extension_host (as the set-up steps do).
void await_pack_settings();

// At a normal exit: ends the sessions the program keeps with its services (the tool runtime's MCP session),
// best effort and within a few seconds at most.
void end_kept_sessions();

// The start-up sweep of what killed processes left under working names (each program once at start-up):
// what a killed replace parked goes back to its free name or to the program's trash.
void sweep_working_names();

// Loads the packs into the program's extension host (each program once at start-up, before the first
// command that should see them).
void load_extension_host();

// Points the knowledge client and the file-gateway client at the addresses saved in the settings (each
// program once at start-up, before the first command; the desktop program does it in its set-up steps).
void apply_saved_service_addresses();

// The first start's example data, as the desktop program's set-up hook seeds it (qfd-bridge's
// --seed-examples, to see a first start in a browser).
Result<void> seed_examples();

// What the desktop program fills once its window runs: the context menu and Open-with dialog that the
// table's commands show.
open_with::Presenters& desktop_presenters();
// The paths the table's drag commands arm, which the desktop program's drag host reads.
drag_focus::OutboundPaths& desktop_outbound_paths();

// The table with every subsystem's commands, built once on first use and never changed afterwards.
ipc::CommandTable const& command_table();

} // namespace qf::app
