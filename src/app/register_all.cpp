#include "app/register_all.h"

#include "app/commands.h"
#include "discovery/discovery.h"
#include "ipc/command_table.h"
#include "navigator/commands.h"
#include "platform/commands.h"
#include "settings/commands.h"

namespace qf::app {

namespace {

ipc::CommandTable build_table()
{
    ipc::CommandTable table;
    // One line per subsystem, in the order of the command list.
    app::register_commands(table);
    platform::register_commands(table);
    settings::register_commands(table);
    navigator::register_commands(table);
    discovery::register_commands(table);
    return table;
}

} // namespace

ipc::CommandTable const& command_table()
{
    static ipc::CommandTable const table = build_table();
    return table;
}

} // namespace qf::app
