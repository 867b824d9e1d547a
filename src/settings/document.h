#pragma once

// The settings document in memory: its version and the values keyed by setting key in byte order.

#include "common/json_full.h"

#include <cstdint>
#include <map>
#include <string>

namespace qf::settings {

using SettingsValues = std::map<std::string, Json>;

struct SettingsDocument {
    std::uint32_t version { 21 };
    SettingsValues values;
};

// {"version": N, "values": {...}} with the values in key order.
Json document_to_json(SettingsDocument const& document);

} // namespace qf::settings
