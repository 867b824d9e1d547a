#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::platform {
class HostServices;
class PathRules;
} // namespace qf::platform

namespace qf::settings {
class SettingsListeners;
}

namespace qf::projects {

// The commands use the host's path `rules` and its trash among the `services`, which outlive the table.
void register_commands(
    ipc::CommandTable& table, platform::PathRules const& rules, platform::HostServices const& services);
// A saved `core.projectsRoot` refreshes the projects index (with the host's `rules`, which live until exit).
void follow_settings(settings::SettingsListeners& listeners, platform::PathRules const& rules);

} // namespace qf::projects
