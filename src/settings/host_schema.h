#pragma once

// The adjustment of the built-in schema to the host's capabilities and the normalisation of a values map
// against a schema (the store, settings_store.h, adds the overlay of the packs' definitions).

#include "platform/capabilities.h"
#include "settings/document.h"
#include "settings/schema.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace qf::settings {

// Allowed values of `preview.externalProvider` on a host with these preview hosts.
std::vector<std::string> preview_provider_options(bool quick_look_preview, bool peek_preview);

// The built-in rows adjusted to the capabilities (pure).
std::vector<SettingDefinition> adjust_settings_schema(
    std::vector<SettingDefinition> rows, platform::PlatformCapabilities const& capabilities);

// Makes the values fit the schema exactly: one member per definition of the kind it allows. Keys outside
// the schema are dropped unless keep_unknown is set or they are among kept_keys.
SettingsValues normalize_values(SettingsValues input, std::vector<SettingDefinition> const& schema,
    bool keep_unknown = false, std::set<std::string> const& kept_keys = {});

// The one value of `key` that normalize_values would answer: the coerced stored value or the default;
// for a key outside the schema the stored value when keep_unknown is set, else null.
Json normalize_value(std::string const& key, SettingsValues const& input,
    std::vector<SettingDefinition> const& schema, bool keep_unknown = false);

} // namespace qf::settings
