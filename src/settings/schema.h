#pragma once

// The fixed table of the built-in user settings: key, tier, kind, default, allowed values and English texts.

#include "common/json_full.h"

#include <optional>
#include <string>
#include <vector>

namespace qf::settings {

inline constexpr unsigned CURRENT_SETTINGS_VERSION = 21;

enum class SettingTier { Core, Power, Experimental };
enum class SettingValueKind { Boolean, String, Number, StringArray, Enum };

char const* tier_name(SettingTier tier);
char const* value_kind_name(SettingValueKind kind);

struct SettingDefinition {
    std::string key;
    SettingTier tier { SettingTier::Core };
    std::string title;
    std::string description;
    SettingValueKind value_kind { SettingValueKind::String };
    std::optional<std::vector<std::string>> enum_values;
    Json default_value;
    bool hidden { false };
    // A secret row of a feature pack: the store keeps its value protected on disk as it does a credential's.
    // Not part of the schema reply.
    bool secret { false };
};

// The built-in definitions in table order, as a new list owned by the caller.
std::vector<SettingDefinition> build_settings_schema();

// A definition as the schema reply writes it: `enumValues` only with allowed values, `hidden` only when true.
Json definition_to_json(SettingDefinition const& definition);

// The keys that hold credentials; the store keeps their values protected on disk.
bool is_credential_key(std::string const& key);

} // namespace qf::settings
