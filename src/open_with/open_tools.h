#pragma once

// Editors, IDEs and other open tools: the built-in catalogue found by the platform adapter or configured in
// the settings, the user's custom tools, one ordered list, and starting a tool with a path.

#include "open_with/opener.h"

#include <optional>
#include <string>
#include <vector>

namespace qf::platform {
class Programs;
}

namespace qf::settings {
class SettingReader;
}

namespace qf::open_with {

struct OpenToolTraits {
    std::vector<std::string> project_args;
    std::vector<std::string> file_extensions;
    bool supports_project { false };
    std::string project_open_mode { "workspace" }; // or "contextFile"
    bool folders_only { false };
};

struct CustomOpenTool {
    std::string id;
    std::string name;
    std::string path;
    bool enabled { true };
    OpenToolTraits traits;
};

struct OpenToolEntry {
    std::string id;
    std::string name;
    bool enabled { true };
    bool available { false };
    std::optional<std::string> resolved_path;
    std::string resolution; // "auto", "configured", "custom", "none"
    std::string configured_path;
    bool builtin { false };
    OpenToolTraits traits;
};

struct ResolvedOpenTool {
    std::string id;
    std::string name;
    std::string path;
    OpenToolTraits traits;
    bool enabled { true };
};

OpenToolTraits builtin_open_tool_traits(std::string const& id);
// The whole setting is dropped when any item is malformed.
std::vector<CustomOpenTool> read_custom_open_tools(settings::SettingReader const& settings);
void sort_open_tools_by_order(settings::SettingReader const& settings, std::vector<OpenToolEntry>& entries);
// The tools are detected and started through the host's `programs`; their settings are read from `settings`.
std::vector<OpenToolEntry> ide_list_apps(
    platform::Programs const& programs, settings::SettingReader const& settings);
std::optional<ResolvedOpenTool> resolve_open_tool(
    platform::Programs const& programs, settings::SettingReader const& settings, std::string const& id);
OpenResult ide_open_path(platform::Programs const& programs, settings::SettingReader const& settings,
    std::string const& ide_id, std::string const& path);

Json open_tool_entry_json(OpenToolEntry const& entry);

} // namespace qf::open_with
