#pragma once

#include "common/json.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace qf {

// Parses text without throwing; nullopt when it is not one JSON value.
inline std::optional<Json> parse_json(std::string_view text)
{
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
