#pragma once

// The host's parts the AI subsystem uses: the path rules and the home folder for the paths it expands,
// stores and answers, and the programs it starts. Handed in where the commands are registered; all three
// outlive every use.

namespace qf::platform {
class HostInfo;
class PathRules;
class Programs;
} // namespace qf::platform

namespace qf::ai {

struct AiHost {
    platform::PathRules const& rules;
    platform::HostInfo const& info;
    platform::Programs const& programs;
};

} // namespace qf::ai
