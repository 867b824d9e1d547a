/*
 * Turns JSON text, or a value already parsed, into a JsonNode tree and answers questions about
 * single nodes of it. Both ways in end at read_json_tree with the same OPTIONS, so duplicates and
 * nesting are treated alike. The helpers below take a finished tree and change nothing in it.
 */
#include "settings/raw_json.h"

#include "common/json_full.h"

#include <algorithm>

namespace qf::settings {

namespace {

// Deeper documents are refused before their tree is built, so no recursion below can exhaust the stack.
constexpr size_t MAX_DEPTH = 2048;

constexpr JsonReadOptions OPTIONS {
    .duplicates = JsonDuplicates::Keep, .messages = JsonMessages::Library, .max_nesting = MAX_DEPTH
};

} // namespace

Result<JsonNode> parse_raw_json(std::string_view text)
{
    // Tested before the reader runs, so the message can name a fixed place.
    if (text.starts_with("\xEF\xBB\xBF"))
        return Error {
            "syntax error while parsing value at line 1, column 1: a byte-order mark is not JSON"
        };
    return read_json_tree(text, OPTIONS);
}

Result<JsonNode> raw_from_json(Json const& value) { return read_json_tree(dump_compact(value), OPTIONS); }

// For `[1, {"a": 2}]` the scalars give 0, the object 1 and the array 2.
size_t raw_depth(JsonNode const& node)
{
    size_t deepest = 0;
    for (auto const& element : node.elements)
        deepest = std::max(deepest, raw_depth(element));
    for (auto const& [key, member] : node.members)
        deepest = std::max(deepest, raw_depth(member));
    bool container = node.kind == JsonNode::Kind::Array || node.kind == JsonNode::Kind::Object;
    // An empty container still counts as 1.
    return container ? deepest + 1 : 0;
}

Json raw_scalar(JsonNode const& node)
{
    if (node.kind == JsonNode::Kind::Array || node.kind == JsonNode::Kind::Object)
        return Json(nullptr);
    return json_of_node(node);
}

std::string raw_kind_text(JsonNode const& node)
{
    switch (node.kind) {
    case JsonNode::Kind::Array:
        return "an array";
    case JsonNode::Kind::Object:
        return "an object";
    case JsonNode::Kind::Null:
        return "null";
    case JsonNode::Kind::Bool:
        return std::string("boolean `") + (node.boolean ? "true" : "false") + "`";
    case JsonNode::Kind::String:
        return "string " + Json(node.text).dump();
    case JsonNode::Kind::Number:
        break;
    }
    // Kind::Number covers integers and floats, so the converted value decides the wording.
    auto value = json_of_node(node);
    if (value.is_number_float())
        return "floating point `" + value.dump() + "`";
    return "integer `" + value.dump() + "`";
}

} // namespace qf::settings
