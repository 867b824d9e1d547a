/*
 * Turns parsed JSON into typed values and explains failures. `RecordView` finds fields by key in
 * an object or by index in an array, and the `read_` functions check the type of what it finds.
 * Errors go through `located_error`, which adds a line and column while a `TextPositions` is alive
 * on the thread and knows the value.
 */
#include "work_groups/json_read.h"

#include "common/json_full.h"
#include "ipc/args.h"

#include <cmath>
#include <limits>

namespace qf::work_groups {

namespace {

thread_local TextPositions* t_positions = nullptr;

// Walks the value and its syntax tree together and stores end positions by the value's address, so
// the Json tree must not be moved or changed while the positions are in use. Where the two shapes
// differ, the descent stops.
void note_ends(std::unordered_map<Json const*, JsonPos>& ends, Json const& value, JsonNode const& node)
{
    ends.emplace(&value, node.end);
    if (value.is_array() && node.kind == JsonNode::Kind::Array) {
        for (size_t i = 0; i < value.size() && i < node.elements.size(); ++i)
            note_ends(ends, value[i], node.elements[i]);
    } else if (value.is_object() && node.kind == JsonNode::Kind::Object) {
        for (auto const& [key, member] : node.members)
            if (auto it = value.find(key); it != value.end())
                note_ends(ends, *it, member);
    }
}

} // namespace

// Instances nest like a stack: each remembers the previous one and its destructor puts that back,
// so they must be destroyed in reverse order on the thread that built them.
TextPositions::TextPositions(Json const& root, JsonNode const& tree)
    : m_outer(t_positions)
{
    note_ends(m_ends, root, tree);
    t_positions = this;
}

TextPositions::~TextPositions() { t_positions = m_outer; }

Error located_error(Json const& value, std::string message)
{
    if (t_positions) {
        if (auto it = t_positions->m_ends.find(&value); it != t_positions->m_ends.end())
            message += " at line " + std::to_string(it->second.line) + " column "
                + std::to_string(it->second.column);
    }
    return Error { std::move(message) };
}

Error type_error(Json const& value, std::string_view expected)
{
    return located_error(value, ipc::type_mismatch(value, expected));
}

// With `fields` 4 and `min_fields` 2, arrays of 1 or 5 elements are refused and 2 to 4 pass. An
// object's keys are not checked here; a missing one shows up in `required`. The view keeps a
// pointer, so the value must outlive it.
Result<RecordView> RecordView::open(
    Json const& value, std::string_view name, size_t fields, size_t min_fields)
{
    if (value.is_object())
        return RecordView(&value);
    if (value.is_array()) {
        if (value.size() < min_fields)
            return located_error(value,
                "invalid length " + std::to_string(value.size()) + ", expected " + std::string(name)
                    + " with " + std::to_string(fields) + " elements");
        if (value.size() > fields)
            return located_error(value,
                "invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
        return RecordView(&value);
    }
    return type_error(value, name);
}

// A null that is present counts as found here, whereas `optional` treats it as absent. A missing
// field has no position, so the error points at the record.
Result<Json const*> RecordView::required(size_t index, std::string_view key) const
{
    if (m_value->is_array()) {
        if (index < m_value->size())
            return &(*m_value)[index];
    } else {
        auto it = m_value->find(key);
        if (it != m_value->end())
            return &*it;
    }
    return located_error(*m_value, "missing field `" + std::string(key) + "`");
}

Json const* RecordView::optional(size_t index, std::string_view key) const
{
    Json const* found = nullptr;
    if (m_value->is_array()) {
        if (index < m_value->size())
            found = &(*m_value)[index];
    } else {
        auto it = m_value->find(key);
        if (it != m_value->end())
            found = &*it;
    }
    return (found && !found->is_null()) ? found : nullptr;
}

Result<std::string> read_string(Json const& value)
{
    if (!value.is_string())
        return type_error(value, "a string");
    return value.get<std::string>();
}

Result<bool> read_bool(Json const& value)
{
    if (!value.is_boolean())
        return type_error(value, "a boolean");
    return value.get<bool>();
}

Result<std::vector<std::string>> read_string_list(Json const& value)
{
    if (!value.is_array())
        return type_error(value, "a sequence");
    std::vector<std::string> out;
    for (auto const& item : value)
        out.push_back(QF_TRY(read_string(item)));
    return out;
}

namespace {

template<class T> Result<T> read_integer(Json const& value, char const* expected)
{
    auto out_of_range = [&](std::string shown) {
        return located_error(value, "invalid value: integer `" + shown + "`, expected " + expected);
    };
    // Handled first, so that a number above the int64 maximum is compared as unsigned instead of
    // being converted to a signed value.
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            return out_of_range(std::to_string(v));
        return static_cast<T>(v);
    }
    if (value.is_number_integer()) {
        auto v = value.get<std::int64_t>();
        if (std::is_unsigned_v<T> && v < 0)
            return out_of_range(std::to_string(v));
        // The `v > 0` test keeps negatives out of the cast, where -1 would become
        // 18446744073709551615 and be refused for i64.
        if (v > 0
            && static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            return out_of_range(std::to_string(v));
        return static_cast<T>(v);
    }
    return type_error(value, expected);
}

} // namespace

Result<std::uint32_t> read_u32(Json const& value) { return read_integer<std::uint32_t>(value, "u32"); }
Result<std::uint64_t> read_u64(Json const& value) { return read_integer<std::uint64_t>(value, "u64"); }
Result<std::int64_t> read_i64(Json const& value) { return read_integer<std::int64_t>(value, "i64"); }

Result<std::uint64_t> value_to_index(Json const& value)
{
    if (value.is_null())
        return std::uint64_t { 0 };
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    if (value.is_number_integer())
        return std::uint64_t { 0 };
    if (value.is_number_float()) {
        double d = std::trunc(value.get<double>());
        // Written as a negation so that NaN, for which `d > 0` is false, also gives 0.
        if (!(d > 0))
            return std::uint64_t { 0 };
        // The literal is 2^64, the first double too large for the result; casting it or more would
        // be undefined, so the value is capped.
        if (d >= 18446744073709551616.0)
            return std::numeric_limits<std::uint64_t>::max();
        return static_cast<std::uint64_t>(d);
    }
    return type_error(value, "a non-negative OpenState index");
}

} // namespace qf::work_groups
