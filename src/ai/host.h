#pragma once

// The host's parts the AI subsystem uses: the path rules and the home folder for the paths it expands,
// stores and answers, the programs it starts and the settings of the open tools. Handed in where the
// commands are registered; all four outlive every use.

namespace qf::platform {
class HostInfo;
class PathRules;
class Programs;
} // namespace qf::platform

namespace qf::settings {
class SettingReader;
}

namespace qf::ai {

struct AiHost {
    platform::PathRules const& rules;
    platform::HostInfo const& info;
    platform::Programs const& programs;
    settings::SettingReader const& settings;
};

} // namespace qf::ai
