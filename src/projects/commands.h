#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::projects {

void register_commands(ipc::CommandTable& table);
// A saved `core.projectsRoot` refreshes the projects index.
void register_settings_hooks();

} // namespace qf::projects
