#pragma once

// The steps that bring the values of an older settings document forward, one version at a time.

#include "settings/document.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qf::settings {

// Removes the member with exactly this key and hands back its value.
std::optional<Json> remove_json_key(SettingsValues& values, std::string const& key);

// The language of an old document: the string form when present, else the `locale` string of an object.
std::optional<Json> legacy_language_value(std::optional<Json> as_string, Json const& removed);

// The step from `from_version` to the next; `defaults` is the default document's values, which fill every
// key the values lack.
void migrate_settings_step(
    SettingsValues& values, std::uint32_t from_version, SettingsValues const& defaults);

} // namespace qf::settings
