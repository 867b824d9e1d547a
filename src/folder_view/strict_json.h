#pragma once

// A strict reader for the small state files of folder views, favorites and visits. Unlike the general
// JSON reader it refuses a key that occurs twice in one object and remembers where each value ends, so
// a file that does not fit its record is reported as "… at line L column C" like the program's other
// stores.

#include "common/result.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qf::folder_view {

struct JsonPos {
    size_t line { 1 };
    size_t column { 0 };
};

struct JsonNode {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind { Kind::Null };
    bool boolean { false };
    std::string text; // a string's value, or a number's literal
    std::vector<JsonNode> elements;
    std::vector<std::pair<std::string, JsonNode>> members;
    JsonPos end; // just after the value's last character

    JsonNode const* find(std::string_view key) const;
};

// One JSON document with nothing but whitespace after it; syntax errors and repeated keys fail with the
// reason and its position. With DuplicateKeys::Keep every member is kept in order, so a record reader can
// refuse a repeat of the keys it defines and skip repeats of the others.
enum class DuplicateKeys { Refuse, Keep };
Result<JsonNode> parse_strict_json(std::string_view text, DuplicateKeys duplicates = DuplicateKeys::Refuse);

// Typed reading of nodes with the messages of the program's JSON reader ("invalid type: integer `5`,
// expected a string"). With positions, each message ends with " at line L column C".
class NodeReader {
public:
    enum class Positions { Include, Omit };
    explicit NodeReader(Positions positions)
        : m_positions(positions)
    {
    }

    Error fail(JsonNode const& node, std::string reason) const;
    Error missing(JsonNode const& object, std::string_view key) const;
    Error mismatch(JsonNode const& node, std::string_view expected) const;

    Result<std::string> string(JsonNode const& node) const;
    Result<bool> boolean(JsonNode const& node) const;
    Result<std::uint64_t> unsigned_integer(
        JsonNode const& node, std::uint64_t max, std::string_view name) const;
    Result<std::vector<std::string>> string_list(JsonNode const& node) const;
    Result<void> object(JsonNode const& node, std::string_view expected) const;
    Result<void> array(JsonNode const& node) const;

private:
    Positions m_positions;
};

} // namespace qf::folder_view
