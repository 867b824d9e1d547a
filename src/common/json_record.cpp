/*
 * Reads typed values and record fields out of JSON and words what is wrong with them. One half
 * works on Json: a RecordView finds a field by key or index, a typed reader checks it, and a fault
 * goes through a Wording to located_error, which looks the faulty value up by address in the
 * thread's current TextPositions. The other half works on JsonNode trees: read_record walks an
 * object's members and hands the known ones to callbacks, such as those text_into and its
 * neighbours build, which write into the caller's variables.
 */
#include "common/json_record.h"

#include "common/json_full.h"

#include <charconv>
#include <climits>
#include <limits>

namespace qf::json_record {

namespace {

// The innermost TextPositions alive on this thread, or null. Outer ones are reachable only through
// its m_outer.
thread_local TextPositions* t_positions = nullptr;

// Walks a value and its tree side by side and notes each end under the value's address. With
// addresses as keys, the value must neither move nor change its containers while the map is in
// use.
void note_ends(std::unordered_map<Json const*, JsonPos>& ends, Json const& value, JsonNode const& node)
{
    ends.emplace(&value, node.end);
    if (value.is_array() && node.kind == JsonNode::Kind::Array) {
        for (size_t i = 0; i < value.size() && i < node.elements.size(); ++i)
            note_ends(ends, value[i], node.elements[i]);
    } else if (value.is_object() && node.kind == JsonNode::Kind::Object) {
        // Members pair up by key, not by place, so both sides may differ in order or number; a key
        // the value lacks is skipped.
        for (auto const& [key, member] : node.members)
            if (auto it = value.find(key); it != value.end())
                note_ends(ends, *it, member);
    }
}

// Compares the stored number with T's limits before casting, so nothing wraps. For a u32,
// 4294967296 is an integer out of range, while 5.0 is stored as a float, fits neither branch and
// ends as a mismatch.
template<class T> Result<T> read_integer(Json const& value, ValueAt const& at, char const* expected)
{
    auto out_of_range = [&](std::string shown) {
        return at.invalid(value, "invalid value: integer `" + shown + "`, expected " + expected);
    };
    // Has to come first: nlohmann's is_number_integer is true for unsigned values too, and one
    // above INT64_MAX read as int64_t would turn negative.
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
        // The sign is tested before the cast, since -1 as uint64_t would exceed every limit and a
        // valid negative i64 would be refused.
        if (v > 0
            && static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            return out_of_range(std::to_string(v));
        return static_cast<T>(v);
    }
    return at.mismatch(value, expected);
}

} // namespace

namespace detail {

bool is_list(Json const& value) { return value.is_array(); }
size_t list_size(Json const& value) { return value.size(); }
Json const& list_item(Json const& value, size_t index) { return value[index]; }

} // namespace detail

Error LocatedWording::not_record(Json const& value, std::string_view record) const
{
    return type_error(value, record);
}

// RecordView::open calls this only for a size outside its range, so an array that is not too short
// is too long. With 4 fields and a minimum of 3, two values give the first message and five the
// second.
Error LocatedWording::bad_length(
    Json const& array, std::string_view record, size_t fields, size_t min_fields) const
{
    if (array.size() < min_fields)
        return located_error(array,
            "invalid length " + std::to_string(array.size()) + ", expected " + std::string(record) + " with "
                + std::to_string(fields) + " elements");
    return located_error(
        array, "invalid length " + std::to_string(array.size()) + ", expected fewer elements in array");
}

// An absent field has no position of its own, so the message points at the end of the record that
// lacks it.
Error LocatedWording::missing(Json const& value, std::string_view, std::string_view key) const
{
    return located_error(value, "missing field `" + std::string(key) + "`");
}

Error LocatedWording::mismatch(Json const& value, FieldAt const&, std::string_view expected) const
{
    return type_error(value, expected);
}

Error LocatedWording::invalid(Json const& value, FieldAt const&, std::string reason) const
{
    return located_error(value, std::move(reason));
}

Wording const& located_wording()
{
    // Static because ValueAt and RecordView keep a pointer to their wording, which has to stay
    // valid after this call.
    static LocatedWording const wording;
    return wording;
}

std::string type_mismatch(Json const& value, std::string_view expected)
{
    return "invalid type: " + message_value(value) + ", expected " + std::string(expected);
}

// The map is filled before the thread's pointer changes. If filling throws, the destructor does
// not run, and the earlier positions are still in force.
TextPositions::TextPositions(Json const& root, JsonNode const& tree)
    : m_outer(t_positions)
{
    note_ends(m_ends, root, tree);
    t_positions = this;
}

// Putting the outer one back works only if lifetimes nest: the last one made on a thread must be
// the first destroyed, on that same thread.
TextPositions::~TextPositions() { t_positions = m_outer; }

// Searches the innermost positions only, and by address, so a copy of a noted value gets no
// position.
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
    return located_error(value, type_mismatch(value, expected));
}

Result<std::string> read_string(Json const& value, ValueAt const& at)
{
    if (!value.is_string())
        return at.mismatch(value, "a string");
    return value.get<std::string>();
}

Result<bool> read_bool(Json const& value, ValueAt const& at)
{
    if (!value.is_boolean())
        return at.mismatch(value, "a boolean");
    return value.get<bool>();
}

Result<std::vector<std::string>> read_string_list(Json const& value, ValueAt const& at)
{
    return read_list(value, at, read_string);
}

Result<std::uint32_t> read_u32(Json const& value, ValueAt const& at)
{
    return read_integer<std::uint32_t>(value, at, "u32");
}

Result<std::uint64_t> read_u64(Json const& value, ValueAt const& at)
{
    return read_integer<std::uint64_t>(value, at, "u64");
}

Result<std::int64_t> read_i64(Json const& value, ValueAt const& at)
{
    return read_integer<std::int64_t>(value, at, "i64");
}

// Integers are accepted too and converted, so one beyond 2^53 may lose its lowest digits.
Result<double> read_f64(Json const& value, ValueAt const& at)
{
    if (!value.is_number())
        return at.mismatch(value, "f64");
    return value.get<double>();
}

// The view keeps pointers to the value and the wording, so both must outlive it. An object is
// accepted whatever keys it holds; a missing field shows only when it is asked for.
Result<RecordView> RecordView::open(
    Json const& value, std::string_view name, size_t fields, size_t min_fields, Wording const& wording)
{
    if (value.is_object())
        return RecordView(&value, std::string(name), &wording);
    if (value.is_array()) {
        if (value.size() < min_fields || value.size() > fields)
            return wording.bad_length(value, name, fields, min_fields);
        return RecordView(&value, std::string(name), &wording);
    }
    return wording.not_record(value, name);
}

Result<RecordView> RecordView::open_object(Json const& value, std::string name, Wording const& wording)
{
    if (!value.is_object())
        return wording.not_record(value, name);
    return RecordView(&value, std::move(name), &wording);
}

// A trailing field left out of a short array gives nullptr, just like an absent key. NO_INDEX is
// the largest size_t, so a lookup by key alone finds nothing in an array.
Json const* RecordView::find(size_t index, std::string_view key) const
{
    if (m_value->is_array())
        return index < m_value->size() ? &(*m_value)[index] : nullptr;
    auto it = m_value->find(key);
    return it == m_value->end() ? nullptr : &*it;
}

Result<Json const*> RecordView::required(size_t index, std::string_view key) const
{
    if (auto const* value = find(index, key))
        return value;
    return m_wording->missing(*m_value, m_name, key);
}

Json const* RecordView::optional(size_t index, std::string_view key) const
{
    auto const* found = find(index, key);
    return (found && !found->is_null()) ? found : nullptr;
}

// Values are written to their targets as the members are met, so after a fault some targets may
// already be changed.
Result<void> read_record(
    JsonNode const& node, std::string_view expected, std::vector<NodeField> const& fields)
{
    QF_TRY_VOID(NODE_READER.object(node, expected));
    std::vector<bool> seen(fields.size(), false);
    for (auto const& [key, value] : node.members) {
        for (size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].key != key)
                continue;
            // Tested before the read, so a second value never overwrites the first.
            if (seen[i])
                return NODE_READER.fail(value, "duplicate field `" + key + "`");
            seen[i] = true;
            QF_TRY_VOID(fields[i].read(value));
            break;
        }
    }
    // Runs after the members, so a bad value is reported ahead of a missing key.
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].required && !seen[i])
            return NODE_READER.missing(node, fields[i].key);
    return {};
}

// The returned function holds a reference to out, which must therefore outlive it; the other
// makers below work the same way.
std::function<Result<void>(JsonNode const&)> text_into(std::string& out)
{
    return [&out](JsonNode const& node) -> Result<void> {
        out = QF_TRY(NODE_READER.string(node));
        return {};
    };
}

// Null clears out, but for an absent key read_record never calls this, and out keeps what it held.
std::function<Result<void>(JsonNode const&)> optional_text_into(std::optional<std::string>& out)
{
    return [&out](JsonNode const& node) -> Result<void> {
        if (node.kind == JsonNode::Kind::Null) {
            out.reset();
            return {};
        }
        out = QF_TRY(NODE_READER.string(node));
        return {};
    };
}

std::function<Result<void>(JsonNode const&)> bool_into(bool& out)
{
    return [&out](JsonNode const& node) -> Result<void> {
        out = QF_TRY(NODE_READER.boolean(node));
        return {};
    };
}

std::function<Result<void>(JsonNode const&)> texts_into(std::vector<std::string>& out)
{
    return [&out](JsonNode const& node) -> Result<void> {
        out = QF_TRY(NODE_READER.string_list(node));
        return {};
    };
}

std::function<Result<void>(JsonNode const&)> optional_texts_into(std::optional<std::vector<std::string>>& out)
{
    return [&out](JsonNode const& node) -> Result<void> {
        if (node.kind == JsonNode::Kind::Null) {
            out.reset();
            return {};
        }
        out = QF_TRY(NODE_READER.string_list(node));
        return {};
    };
}

std::function<Result<void>(JsonNode const&)> i32_into(std::int32_t& out)
{
    return [&out](JsonNode const& node) -> Result<void> {
        // Tested on the number's text, so 1.0 and 1e3 are refused even though their values are
        // whole.
        if (node.kind != JsonNode::Kind::Number || node.text.find_first_of(".eE") != std::string::npos)
            return NODE_READER.mismatch(node, "i32");
        auto const* first = node.text.data();
        auto const* last = first + node.text.size();
        std::int64_t value = 0;
        auto parsed = std::from_chars(first, last, value);
        if (parsed.ec != std::errc() || parsed.ptr != last) {
            // The second parse only picks the message. 9223372036854775808 overflows int64_t but
            // fits uint64_t, so it is named as an integer out of range; 18446744073709551616 fits
            // neither and becomes a type mismatch.
            std::uint64_t big = 0;
            if (std::from_chars(first, last, big).ec == std::errc())
                return NODE_READER.fail(node, "invalid value: integer `" + node.text + "`, expected i32");
            return NODE_READER.mismatch(node, "i32");
        }
        // Catches what fits 64 bits but not 32, such as 3000000000, before the cast could change
        // it.
        if (value < INT32_MIN || value > INT32_MAX)
            return NODE_READER.fail(node, "invalid value: integer `" + node.text + "`, expected i32");
        out = static_cast<std::int32_t>(value);
        return {};
    };
}

} // namespace qf::json_record
