#pragma once

// Record readers for the JSON documents of work groups and projects (read with common/strict_json.h). A
// record is an object (unknown keys ignored) or an array of its field values in field order. Messages
// follow the wording the front end already shows for argument errors ("missing field `id`", "invalid
// type: …, expected …").

#include "common/json.h"
#include "common/result.h"
#include "common/strict_json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace qf::work_groups {

class RecordView {
public:
    // `fields` values in order; an array may stop after `min_fields`.
    static Result<RecordView> open(
        Json const& value, std::string_view name, size_t fields, size_t min_fields);
    static Result<RecordView> open(Json const& value, std::string_view name, size_t fields)
    {
        return open(value, name, fields, fields);
    }

    // The field's value; "missing field `key`" when absent. Null is a value here.
    Result<Json const*> required(size_t index, std::string_view key) const;
    // nullptr when absent or null.
    Json const* optional(size_t index, std::string_view key) const;

    // A required field read as one type.
    template<class Read>
    auto field(size_t index, std::string_view key, Read read) const -> decltype(read(Json()))
    {
        auto value = required(index, key);
        if (!value)
            return std::move(value).error();
        return read(**value);
    }

    // An optional field read as one type: no value when the field is absent or null.
    template<class Read>
    auto optional_field(size_t index, std::string_view key, Read read) const
        -> Result<std::optional<std::remove_cvref_t<decltype(*read(Json()))>>>
    {
        auto const* value = optional(index, key);
        if (!value)
            return std::nullopt;
        auto read_value = read(*value);
        if (!read_value)
            return std::move(read_value).error();
        return std::move(*read_value);
    }

private:
    RecordView(Json const* value)
        : m_value(value)
    {
    }
    Json const* m_value;
};

// While one lives on a thread, the readers' messages about a value inside `root` end with " at line L
// column C", the position just after that value in the text that `tree` was read from (`root` is the
// value of `tree`, json_of_node). Messages about other values, and on other threads, stay as they are.
class TextPositions {
public:
    TextPositions(Json const& root, JsonNode const& tree);
    ~TextPositions();
    TextPositions(TextPositions const&) = delete;
    TextPositions& operator=(TextPositions const&) = delete;

private:
    friend Error located_error(Json const& value, std::string message);
    std::unordered_map<Json const*, JsonPos> m_ends;
    TextPositions* m_outer;
};

// The message, with the value's position while TextPositions know it.
Error located_error(Json const& value, std::string message);
// "invalid type: …, expected …" about the value, located as above.
Error type_error(Json const& value, std::string_view expected);

Result<std::string> read_string(Json const& value);
Result<bool> read_bool(Json const& value);
Result<std::vector<std::string>> read_string_list(Json const& value);
Result<std::uint32_t> read_u32(Json const& value);
Result<std::uint64_t> read_u64(Json const& value);
Result<std::int64_t> read_i64(Json const& value);
// Lenient index: null 0, negative 0, fractions truncated, beyond the range the largest value.
Result<std::uint64_t> value_to_index(Json const& value);

} // namespace qf::work_groups
