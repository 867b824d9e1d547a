#pragma once

// The command-palette configuration: per tool of the tool runtime, what activating it does. Read only, from
// "command-palette.json" in the application configuration folder; anything unreadable gives the default.

#include "common/json_full.h"
#include "common/result.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qf::palette {

struct PaletteToolAction {
    std::string enter { "navigate" };
    std::optional<std::string> capability_id;
    std::optional<Json> arguments; // objects inside hold their members in name order
};

struct PaletteConfig {
    std::uint32_t schema_version { 1 };
    std::map<std::string, PaletteToolAction> tool_actions;
};

// Reads the text; any shape error fails the whole text.
Result<PaletteConfig> read_palette_config(std::string_view text);

// The folder's configuration, or the default for a missing, unreadable or malformed file. Never writes.
PaletteConfig read_palette_config_file(std::filesystem::path const& folder);

// {"schemaVersion":..,"toolActions":{id:{"enter":..,"capabilityId":..|null,"arguments":..|null}}}
Json palette_config_to_json(PaletteConfig const& config);

} // namespace qf::palette
