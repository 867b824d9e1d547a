#pragma once

// Expansion of stored agent paths ("~", "%USERPROFILE%", "%APPDATA%", "%LOCALAPPDATA%", either slash)
// into native paths. The rule itself is pure and takes its surroundings as arguments, so the Windows
// forms can be checked here; the host version fills them in from this machine.

#include "ai/host.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qf::ai {

struct AgentPathHost {
    // An environment variable's value; nullopt when unset or not valid UTF-8.
    std::function<std::optional<std::string>(std::string_view)> env;
    std::optional<std::string> home;
    // The roaming and local application-data folders, both or neither.
    std::optional<std::string> roaming_app_data;
    std::optional<std::string> local_app_data;
    char separator { '/' };
    std::function<std::string(std::string_view)> normalize;
};

std::string expand_agent_path_text(std::string_view stored, AgentPathHost const& host);

// This machine: USERPROFILE or HOME for the profile, APPDATA or $XDG_CONFIG_HOME (~/.config) for the
// roaming folder, LOCALAPPDATA or $XDG_DATA_HOME (~/.local/share) for the local one. A path below
// "~/.config" lands in $XDG_CONFIG_HOME when that is set, where tools that follow the XDG layout keep
// their files. Empty or blank text gives the empty path. The home folder, separator and normal form are the
// host's parts in `host`; the normal form keeps a reference to them.
AgentPathHost host_agent_paths(AiHost const& host);
std::filesystem::path expand_agent_path(AiHost const& host, std::string_view stored);

// Whether the expanded path names an existing file or folder (links followed); false for no path.
bool agent_path_exists(AiHost const& host, std::string_view stored);

} // namespace qf::ai
