#pragma once

// The settings files' reading of JSON trees: every object member kept in the order written, duplicates
// included, so that the readers of the shortcut and palette files can refuse a record field given twice
// while a map of ids lets the later entry count. Messages are the JSON library's, naming line and column.

#include "common/json.h"
#include "common/result.h"
#include "common/strict_json.h"

#include <string>
#include <string_view>

namespace qf::settings {

// One JSON value surrounded by optional whitespace; a byte-order mark is an error.
Result<JsonNode> parse_raw_json(std::string_view text);

// The tree of an already parsed value (which has no duplicates left); refuses the same depths as the reader.
Result<JsonNode> raw_from_json(Json const& value);

// The depth of the deepest container, the node itself counting as 1 when it is one (0 for a scalar).
size_t raw_depth(JsonNode const& node);

// "a string", "an object" ...: the kind of the node as the readers' messages name it.
std::string raw_kind_text(JsonNode const& node);

// The value of a scalar node (null for a container).
Json raw_scalar(JsonNode const& node);

} // namespace qf::settings
