#pragma once

// Reading fixed records out of JSON: a record view over an object (or an array of its field values in field
// order), typed readers for its fields and one reader for lists. What a fault says is the caller's choice:
// each document keeps the wording its readers have always shown, given as a Wording. The located wording
// is the default ("missing field `id`", "invalid type: integer `5`, expected a string", with " at line L
// column C" while TextPositions know the value).
//
// Beside it, the same for the position-keeping trees of common/strict_json.h (read_record over a JsonNode),
// for the documents that refuse a defined key given twice.

#include "common/json.h"
#include "common/result.h"
#include "common/strict_json.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace qf::json_record {

// Where a value sits, for the wording: the record's name as the wording shows it and the field's key
// (both empty for a value read on its own), and its index when it is an item of the field's list.
struct FieldAt {
    std::string_view record;
    std::string_view key;
    std::optional<size_t> item;
};

// How the faults of one kind of document are put in words.
class Wording {
public:
    virtual ~Wording() = default;
    // The value is neither an object nor an array of the record's fields.
    virtual Error not_record(Json const& value, std::string_view record) const = 0;
    // The record came as an array with fewer than `min_fields` or more than `fields` values.
    virtual Error bad_length(
        Json const& array, std::string_view record, size_t fields, size_t min_fields) const = 0;
    virtual Error missing(Json const& value, std::string_view record, std::string_view key) const = 0;
    // A value of the wrong type; `expected` is what the reader takes ("a string", "u32").
    virtual Error mismatch(Json const& value, FieldAt const& at, std::string_view expected) const = 0;
    // A value of the right type that the reader refuses all the same (a number out of range).
    virtual Error invalid(Json const& value, FieldAt const& at, std::string reason) const = 0;
};

// The program's own wording: "missing field `id`", "invalid type: integer `5`, expected a string", "invalid
// length 1, expected struct X with 4 elements", each with the value's position while TextPositions know it.
// A document that words one fault otherwise derives from it.
class LocatedWording : public Wording {
public:
    Error not_record(Json const& value, std::string_view record) const override;
    Error bad_length(
        Json const& array, std::string_view record, size_t fields, size_t min_fields) const override;
    Error missing(Json const& value, std::string_view record, std::string_view key) const override;
    Error mismatch(Json const& value, FieldAt const& at, std::string_view expected) const override;
    Error invalid(Json const& value, FieldAt const& at, std::string reason) const override;
};

Wording const& located_wording();

// "invalid type: integer `5`, expected a string": the type of a value and what was expected instead.
std::string type_mismatch(Json const& value, std::string_view expected);

// What a typed reader knows of the value it reads: where it sits and how faults are worded.
class ValueAt {
public:
    ValueAt() = default;
    ValueAt(Wording const& wording, FieldAt at)
        : m_wording(&wording)
        , m_at(at)
    {
    }

    Error mismatch(Json const& value, std::string_view expected) const
    {
        return m_wording->mismatch(value, m_at, expected);
    }
    Error invalid(Json const& value, std::string reason) const
    {
        return m_wording->invalid(value, m_at, std::move(reason));
    }
    // The same place for the item at `index` of this value.
    ValueAt item(size_t index) const
    {
        auto at = m_at;
        at.item = index;
        return ValueAt(*m_wording, at);
    }
    FieldAt const& at() const { return m_at; }

private:
    Wording const* m_wording { &located_wording() };
    FieldAt m_at;
};

// Typed readers: a value of exactly the type, or the wording's fault. Called without a place they use the
// located wording.
Result<std::string> read_string(Json const& value, ValueAt const& at = {});
Result<bool> read_bool(Json const& value, ValueAt const& at = {});
Result<std::vector<std::string>> read_string_list(Json const& value, ValueAt const& at = {});
Result<std::uint32_t> read_u32(Json const& value, ValueAt const& at = {});
Result<std::uint64_t> read_u64(Json const& value, ValueAt const& at = {});
Result<std::int64_t> read_i64(Json const& value, ValueAt const& at = {});
// Any JSON number.
Result<double> read_f64(Json const& value, ValueAt const& at = {});

namespace detail {

// A reader takes the value and its place, or the value alone.
template<class Read> auto call_reader(Read const& read, Json const& value, ValueAt const& at)
{
    if constexpr (std::is_invocable_v<Read const&, Json const&, ValueAt const&>)
        return read(value, at);
    else
        return read(value);
}

template<class Read>
using read_result_t
    = decltype(call_reader(std::declval<Read const&>(), std::declval<Json const&>(), ValueAt()));
template<class R> struct result_value;
template<class T> struct result_value<Result<T>> {
    using type = T;
};
template<class Read> using read_value_t = typename result_value<read_result_t<Read>>::type;

// The array's items, for the templates here (the header knows Json only by its declaration).
bool is_list(Json const& value);
size_t list_size(Json const& value);
Json const& list_item(Json const& value, size_t index);

} // namespace detail

// Every item of an array through `read_one` in order, each at its index; the first fault decides the
// result. A value that is no array is a mismatch with `expected`.
template<class ReadOne>
auto read_list(Json const& value, ValueAt const& at, ReadOne const& read_one,
    std::string_view expected = "a sequence") -> Result<std::vector<detail::read_value_t<ReadOne>>>
{
    if (!detail::is_list(value))
        return at.mismatch(value, expected);
    std::vector<detail::read_value_t<ReadOne>> out;
    auto size = detail::list_size(value);
    out.reserve(size);
    for (size_t i = 0; i < size; ++i) {
        auto item = detail::call_reader(read_one, detail::list_item(value, i), at.item(i));
        if (!item)
            return std::move(item).error();
        out.push_back(std::move(item).value());
    }
    return out;
}

template<class ReadOne> auto read_list(Json const& value, ReadOne const& read_one)
{
    return read_list(value, ValueAt {}, read_one);
}

// The list reader as a field reader: view.field(4, "links", list_of(read_link)).
template<class ReadOne> auto list_of(ReadOne read_one, std::string_view expected = "a sequence")
{
    return [read_one = std::move(read_one), expected](
               Json const& value, ValueAt const& at) { return read_list(value, at, read_one, expected); };
}

class RecordView {
public:
    // The fields are looked up by key in an object, or by index in an array of `fields` values that may
    // stop after `min_fields`.
    static Result<RecordView> open(Json const& value, std::string_view name, size_t fields, size_t min_fields,
        Wording const& wording = located_wording());
    static Result<RecordView> open(Json const& value, std::string_view name, size_t fields)
    {
        return open(value, name, fields, fields);
    }
    // An object only; its fields are looked up by key alone.
    static Result<RecordView> open_object(Json const& value, std::string name, Wording const& wording);

    // The field's value, null included; nullptr when absent.
    Json const* find(size_t index, std::string_view key) const;
    // The field's value; the wording's "missing" when absent. Null is a value here.
    Result<Json const*> required(size_t index, std::string_view key) const;
    // nullptr when absent or null.
    Json const* optional(size_t index, std::string_view key) const;
    // The place of the field, for its readers.
    ValueAt at(std::string_view key) const { return ValueAt(*m_wording, FieldAt { m_name, key, {} }); }
    std::string const& name() const { return m_name; }

    // A required field read as one type.
    template<class Read>
    auto field(size_t index, std::string_view key, Read const& read) const -> detail::read_result_t<Read>
    {
        auto value = required(index, key);
        if (!value)
            return std::move(value).error();
        return detail::call_reader(read, **value, at(key));
    }

    // An optional field read as one type: no value when the field is absent or null.
    template<class Read>
    auto optional_field(size_t index, std::string_view key, Read const& read) const
        -> Result<std::optional<detail::read_value_t<Read>>>
    {
        auto const* value = optional(index, key);
        if (!value)
            return std::nullopt;
        auto read_value = detail::call_reader(read, *value, at(key));
        if (!read_value)
            return std::move(read_value).error();
        return std::optional<detail::read_value_t<Read>>(std::move(read_value).value());
    }

    // A field that may be absent (then `fallback`); when present it must have the field's type, null refused.
    template<class Read, class T>
    auto field_or(size_t index, std::string_view key, Read const& read, T fallback) const
        -> detail::read_result_t<Read>
    {
        auto const* value = find(index, key);
        if (!value)
            return fallback;
        return detail::call_reader(read, *value, at(key));
    }

    // The same, for views opened with open_object.
    template<class Read> auto field(std::string_view key, Read const& read) const
    {
        return field(NO_INDEX, key, read);
    }
    template<class Read> auto optional_field(std::string_view key, Read const& read) const
    {
        return optional_field(NO_INDEX, key, read);
    }
    template<class Read, class T> auto field_or(std::string_view key, Read const& read, T fallback) const
    {
        return field_or(NO_INDEX, key, read, std::move(fallback));
    }
    Json const* find(std::string_view key) const { return find(NO_INDEX, key); }

private:
    static constexpr size_t NO_INDEX = static_cast<size_t>(-1);
    RecordView(Json const* value, std::string name, Wording const* wording)
        : m_value(value)
        , m_name(std::move(name))
        , m_wording(wording)
    {
    }
    Json const* m_value;
    std::string m_name;
    Wording const* m_wording;
};

// While one lives on a thread, the located wording's messages about a value inside `root` end with " at
// line L column C", the position just after that value in the text that `tree` was read from (`root` is
// the value of `tree`, json_of_node). Messages about other values, and on other threads, stay as they are.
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
// The located wording's type fault about the value.
Error type_error(Json const& value, std::string_view expected);

// Records of position-keeping trees, in the located wording with positions.
inline NodeReader const NODE_READER { NodeReader::Positions::Include };

// One key of a record: how its value is read, and whether the record needs it.
struct NodeField {
    std::string_view key;
    bool required;
    std::function<Result<void>(JsonNode const&)> read;
};

// Reads an object by its fields in member order: a defined key twice fails, unknown keys are skipped
// (repeats included), then the first missing required key in declaration order fails.
Result<void> read_record(
    JsonNode const& node, std::string_view expected, std::vector<NodeField> const& fields);

// Every element of an array through one reader (read_one(node, item)).
template<class T, class ReadOne> auto list_into(std::vector<T>& out, ReadOne read_one)
{
    return [&out, read_one](JsonNode const& node) -> Result<void> {
        QF_TRY_VOID(NODE_READER.array(node));
        out.clear();
        out.reserve(node.elements.size());
        for (auto const& element : node.elements) {
            T item;
            QF_TRY_VOID(read_one(element, item));
            out.push_back(std::move(item));
        }
        return {};
    };
}

std::function<Result<void>(JsonNode const&)> text_into(std::string& out);
std::function<Result<void>(JsonNode const&)> optional_text_into(std::optional<std::string>& out);
std::function<Result<void>(JsonNode const&)> bool_into(bool& out);
std::function<Result<void>(JsonNode const&)> texts_into(std::vector<std::string>& out);
std::function<Result<void>(JsonNode const&)> optional_texts_into(
    std::optional<std::vector<std::string>>& out);
// A 32-bit signed integer written without fraction or exponent.
std::function<Result<void>(JsonNode const&)> i32_into(std::int32_t& out);

} // namespace qf::json_record
