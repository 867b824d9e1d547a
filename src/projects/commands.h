#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::platform {
class PathRules;
}

namespace qf::settings {
class SettingsListeners;
}

namespace qf::projects {

// The commands use the host's path `rules`, which outlive the table.
void register_commands(ipc::CommandTable& table, platform::PathRules const& rules);
// A saved `core.projectsRoot` refreshes the projects index (with the host's `rules`, which live until exit).
void follow_settings(settings::SettingsListeners& listeners, platform::PathRules const& rules);

} // namespace qf::projects
