#pragma once

// Reading of fixed records from strict JSON nodes: each defined key at most once, unknown keys skipped,
// required keys reported as missing, values of exactly the stated type. Messages carry the position.

#include "common/result.h"
#include "common/strict_json.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qf::extension_host::records {

using ::qf::JsonNode;
using ::qf::NodeReader;

inline NodeReader const READER { NodeReader::Positions::Include };

// One key of a record: how its value is read, and whether the record needs it.
struct Field {
    std::string_view key;
    bool required;
    std::function<Result<void>(JsonNode const&)> read;
};

// Reads an object by its fields in member order: a defined key twice fails, unknown keys are skipped
// (repeats included), then the first missing required key in declaration order fails.
inline Result<void> read_record(
    JsonNode const& node, std::string_view expected, std::vector<Field> const& fields)
{
    QF_TRY_VOID(READER.object(node, expected));
    std::vector<bool> seen(fields.size(), false);
    for (auto const& [key, value] : node.members) {
        for (size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].key != key)
                continue;
            if (seen[i])
                return READER.fail(value, "duplicate field `" + key + "`");
            seen[i] = true;
            QF_TRY_VOID(fields[i].read(value));
            break;
        }
    }
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].required && !seen[i])
            return READER.missing(node, fields[i].key);
    return {};
}

// Every element of an array through one reader (read_one(node, item)).
template<class T, class ReadOne> auto list_into(std::vector<T>& out, ReadOne read_one)
{
    return [&out, read_one](JsonNode const& node) -> Result<void> {
        QF_TRY_VOID(READER.array(node));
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

inline auto text_into(std::string& out)
{
    return [&out](JsonNode const& node) -> Result<void> {
        out = QF_TRY(READER.string(node));
        return {};
    };
}

inline auto optional_text_into(std::optional<std::string>& out)
{
    return [&out](JsonNode const& node) -> Result<void> {
        if (node.kind == JsonNode::Kind::Null) {
            out.reset();
            return {};
        }
        out = QF_TRY(READER.string(node));
        return {};
    };
}

inline auto bool_into(bool& out)
{
    return [&out](JsonNode const& node) -> Result<void> {
        out = QF_TRY(READER.boolean(node));
        return {};
    };
}

inline auto texts_into(std::vector<std::string>& out)
{
    return [&out](JsonNode const& node) -> Result<void> {
        out = QF_TRY(READER.string_list(node));
        return {};
    };
}

inline auto optional_texts_into(std::optional<std::vector<std::string>>& out)
{
    return [&out](JsonNode const& node) -> Result<void> {
        if (node.kind == JsonNode::Kind::Null) {
            out.reset();
            return {};
        }
        out = QF_TRY(READER.string_list(node));
        return {};
    };
}

// A 32-bit signed integer written without fraction or exponent.
inline auto i32_into(std::int32_t& out)
{
    return [&out](JsonNode const& node) -> Result<void> {
        if (node.kind != JsonNode::Kind::Number || node.text.find_first_of(".eE") != std::string::npos)
            return READER.mismatch(node, "i32");
        auto const* first = node.text.data();
        auto const* last = first + node.text.size();
        std::int64_t value = 0;
        auto parsed = std::from_chars(first, last, value);
        if (parsed.ec != std::errc() || parsed.ptr != last) {
            std::uint64_t big = 0;
            if (std::from_chars(first, last, big).ec == std::errc())
                return READER.fail(node, "invalid value: integer `" + node.text + "`, expected i32");
            return READER.mismatch(node, "i32");
        }
        if (value < INT32_MIN || value > INT32_MAX)
            return READER.fail(node, "invalid value: integer `" + node.text + "`, expected i32");
        out = static_cast<std::int32_t>(value);
        return {};
    };
}

} // namespace qf::extension_host::records
