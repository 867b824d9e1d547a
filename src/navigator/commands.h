#pragma once

#include "navigator/host.h"

namespace qf::ipc {
class CommandTable;
}

namespace qf::navigator {

// The commands ask the host through `host`, whose parts outlive the table.
void register_commands(ipc::CommandTable& table, NavigatorHost host);

} // namespace qf::navigator
