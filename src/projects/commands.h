#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::platform {
class HostServices;
class PathRules;
} // namespace qf::platform

namespace qf::settings {
class SettingReader;
class SettingsListeners;
} // namespace qf::settings

namespace qf::projects {

// The commands use the host's path `rules`, its trash among the `services` and the `settings` (for the
// projects root), which outlive the table.
void register_commands(ipc::CommandTable& table, platform::PathRules const& rules,
    platform::HostServices const& services, settings::SettingReader const& settings);
// A saved `core.projectsRoot` refreshes the projects index (with the host's `rules` and the `settings`, which
// live until exit).
void follow_settings(settings::SettingsListeners& listeners, platform::PathRules const& rules,
    settings::SettingReader const& settings);

} // namespace qf::projects
