#pragma once

#include "common/json.h"

#include <nlohmann/json.hpp>

// The value type's members are compiled once, in json_instance.cpp, instead of in every unit that uses
// them. Modules beside the programs build with hidden symbols and compile their own copies.
#ifndef QF_JSON_IMPLICIT
extern template class nlohmann::basic_json<nlohmann::ordered_map>;
#endif

#include <optional>
#include <string>
#include <string_view>

namespace qf {

// Deepest nesting accepted from outside: copying or destroying a deeper value would recurse that deep.
inline constexpr size_t MAX_JSON_DEPTH = 512;

// True when arrays and objects nest no deeper than max_depth (brackets inside strings do not count).
inline bool json_depth_within(std::string_view text, size_t max_depth)
{
    size_t depth = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth)
                return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

// Parses text without throwing; nullopt when it is not one JSON value or nests deeper than MAX_JSON_DEPTH.
inline std::optional<Json> parse_json(std::string_view text)
{
    if (!json_depth_within(text, MAX_JSON_DEPTH))
        return std::nullopt;
    auto value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

// Serialises compactly; invalid UTF-8 is replaced rather than throwing.
inline std::string dump_compact(Json const& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Two-space pretty form used by every state file.
inline std::string dump_pretty(Json const& value)
{
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

} // namespace qf
