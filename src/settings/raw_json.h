#pragma once

// A JSON tree that keeps every object member in the order written, duplicates included, so that the
// readers of the shortcut and palette files can refuse a record field given twice while a map of ids lets
// the later entry count.

#include "common/json_full.h"
#include "common/result.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qf::settings {

struct RawNode {
    enum class Kind { Scalar, Array, Object };
    Kind kind { Kind::Scalar };
    Json scalar; // null, boolean, number or string
    std::vector<RawNode> items;
    std::vector<std::pair<std::string, RawNode>> members;

    bool is_object() const { return kind == Kind::Object; }
    bool is_array() const { return kind == Kind::Array; }
    bool is_null() const { return kind == Kind::Scalar && scalar.is_null(); }
};

// One JSON value surrounded by optional whitespace; a byte-order mark is an error. The error is the JSON
// reader's message, which names line and column.
Result<RawNode> parse_raw_json(std::string_view text);

// The tree of an already parsed value (which has no duplicates left); refuses the same depths as the reader.
Result<RawNode> raw_from_json(Json const& value);

// Back to JSON; a later duplicate member counts. With sorted_objects, object members come in byte order of
// their names.
Json raw_to_json(RawNode const& node, bool sorted_objects);

// The depth of the deepest container, the node itself counting as 1 when it is one (0 for a scalar).
size_t raw_depth(RawNode const& node);

// "a string", "an object" ...: the kind of the node as the readers' messages name it.
std::string raw_kind_text(RawNode const& node);

} // namespace qf::settings
