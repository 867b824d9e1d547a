#pragma once

// The one strict JSON reader of the program, for state files and documents that refuse a key given twice
// in one object. It reads with the JSON library's event interface and gives each caller what it needs:
// a tree whose values remember where they end (for messages such as "… at line L column C") or a plain
// value, and its syntax errors in one of two wordings:
// - Located: short reasons with the position of the offending byte ("EOF while parsing an object at line 3
//   column 0", "expected `,` or `]` at line 1 column 7", "duplicate field `id` at line 2 column 9"), the
//   wording of the folder view, favorites and extension stores;
// - Library: the JSON library's own message ("parse error at line 1, column 2: syntax error while parsing
//   value - …"), which the work group, project and settings files have always shown;
// - LibraryTagged: the same with the library's tag in front ("[json.exception.parse_error.101] parse
//   error …"), as the update manifest has always shown.

#include "common/json.h"
#include "common/result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qf {

// Line from 1; column counts the bytes since the line's start, so the position just after the first byte
// of a line is column 1.
struct JsonPos {
    size_t line { 1 };
    size_t column { 0 };
};

struct JsonNode {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind { Kind::Null };
    bool boolean { false };
    std::string text; // a string's value, or a number's literal as written
    std::vector<JsonNode> elements;
    std::vector<std::pair<std::string, JsonNode>> members; // in the order written
    JsonPos end; // just after the value's last byte

    // The first member of that name.
    JsonNode const* find(std::string_view key) const;
};

enum class JsonDuplicates {
    Refuse, // a key twice in one object fails ("duplicate field `k`")
    Keep, // the tree keeps every member in order; a plain value keeps the later one at the first place
};

enum class JsonMessages { Located, Library, LibraryTagged };

// A byte-order mark before the value: refused ("expected value at line 1 column 1"), or skipped as the
// JSON library skips it (positions still count its three bytes).
enum class JsonByteOrderMark { Refuse, Skip };

struct JsonReadOptions {
    JsonDuplicates duplicates { JsonDuplicates::Refuse };
    JsonMessages messages { JsonMessages::Located };
    JsonByteOrderMark byte_order_mark { JsonByteOrderMark::Refuse };
    // Library wordings only: objects and arrays nested deeper than this are refused before they are built
    // ("recursion limit exceeded: more than N nested levels"); 0 sets no limit. The located wording always
    // refuses a value inside more than 128 containers.
    size_t max_nesting { 0 };
};

// One JSON value with nothing but white space around it, after a byte-order mark where the options allow
// one. With the library wordings a repeated key is reported only when the rest of
// the text reads, as the JSON library's own errors come first there; the located wording stops at the
// first fault in the text.
Result<JsonNode> read_json_tree(std::string_view text, JsonReadOptions const& options = {});
Result<Json> read_json_value(std::string_view text, JsonReadOptions const& options = {});

// The JSON value of a tree: a later member of the same name counts, at the first one's place; numbers
// read as the JSON library reads their literal. Sorted puts object members in byte order of their names.
enum class JsonKeyOrder { AsWritten, Sorted };
Json json_of_node(JsonNode const& node, JsonKeyOrder order = JsonKeyOrder::AsWritten);

// How the typed readers' messages show a string (in double quotes; quote, backslash and controls escaped)
// and a floating-point number ("2.0", "0.1", "1e+20").
std::string message_quoted(std::string_view text);
std::string message_float(double value);
// How they show a value of the wrong type: "null", "boolean `true`", "integer `5`", "floating point `2.0`",
// "string \"a\"", "sequence", "map".
std::string message_value(Json const& value);

// Typed reading of tree values in the located wording ("invalid type: integer `5`, expected a string").
// With positions, each message ends with " at line L column C" of the value's end.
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

} // namespace qf
