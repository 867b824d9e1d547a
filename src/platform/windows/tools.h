#pragma once

// Windows discovery of programs: the search path with its extension list, "{user}" in candidate paths,
// folders of versioned installations, and the open-tool catalogue.

#include "platform/platform_adapter.h"
#include "platform/windows/host_view.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qf::platform::windows {

inline constexpr char const* DEFAULT_PATHEXT = ".COM;.EXE;.BAT;.CMD;.VBS;.VBE;.JS;.JSE;.WSF;.WSH;.MSC";

struct CatalogueRow {
    char const* id;
    char const* name;
    std::vector<char const*> candidates;
};

struct JetBrainsTool {
    char const* id;
    char const* stem;
    std::vector<char const*> toolbox_folders;
};

std::vector<CatalogueRow> const& open_tool_catalogue();

// The name a catalogue of tools (rows with `id` and `name`, this one or the host's own) gives a tool id, or
// the id itself when no row has it.
template<class Row> std::string catalogue_name(std::vector<Row> const& rows, std::string_view tool_id)
{
    std::string name(tool_id);
    for (auto const& row : rows) {
        if (tool_id == row.id)
            name = row.name;
    }
    return name;
}

std::vector<JetBrainsTool> const& jetbrains_tools();

// The extensions tried for a name: the empty one first, then PATHEXT's unless the name has its own.
std::vector<std::string> extensions_for(std::string_view name, std::optional<std::string> const& pathext);

// Search-path entries split at ";" (not inside double quotes), quotes removed, empty entries skipped.
std::vector<std::string> split_search_path(std::string_view path);

std::optional<std::string> find_in_path(std::string_view name, HostView const& host);
std::optional<std::string> expand_user_and_find(std::string_view candidate, HostView const& host);

// The numbers of a folder name: each piece between "-", "." and "_" that starts with digits.
std::vector<std::uint64_t> version_numbers(std::string_view name);
std::optional<std::string> scan_tool_dirs(
    std::string const& folder, std::string const& relative_exe, HostView const& host);

std::vector<DetectedApp> detect_open_tools(HostView const& host);
std::optional<DetectedApp> open_tool_from_path(
    std::string_view tool_id, std::string_view path, HostView const& host);

} // namespace qf::platform::windows
