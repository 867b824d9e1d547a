#pragma once

// The built-in schema adjusted to the host's capabilities, followed by the definitions that enabled
// feature packs contribute (the overlay), and the normalisation of a values map against it.

#include "platform/capabilities.h"
#include "settings/document.h"
#include "settings/schema.h"

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qf::settings {

// Allowed values of `preview.externalProvider` on a host with these preview hosts.
std::vector<std::string> preview_provider_options(bool quick_look_preview, bool peek_preview);

// The built-in rows adjusted to the capabilities (pure).
std::vector<SettingDefinition> adjust_settings_schema(
    std::vector<SettingDefinition> rows, platform::PlatformCapabilities const& capabilities);

// The extension host replaces the overlay whole whenever the enabled packs change. kept_keys names the
// settings of installed packs that are not enabled: outside the schema, their stored values are kept
// untouched until the pack is enabled again (or uninstalled).
void replace_settings_overlay(
    std::map<std::string, SettingDefinition> definitions, std::set<std::string> kept_keys = {});

// The extension host calls this before start-up reads any setting when packs will be loaded later: until
// the first replace_settings_overlay, values of keys outside the schema are kept rather than dropped, so a
// pack's settings survive the loads that come before the packs.
void await_settings_overlay();

// The host-adjusted schema for these capabilities (or the platform adapter's): built-in rows in table order,
// then the overlay's definitions with keys that are not built in, in key order.
std::vector<SettingDefinition> host_settings_schema(platform::PlatformCapabilities const& capabilities);
std::vector<SettingDefinition> host_settings_schema();
// The host-adjusted schema as it stands for `key`: the rows of other keys may be adjusted without the
// facts that probe the desktop, which only some rows depend on (so reading one other setting loads no
// desktop library).
std::vector<SettingDefinition> host_settings_schema_for(std::string_view key);
// The schema that stored values are kept against: the host's, without the adjustments that come from a
// condition of this session alone (no tray host yet, no display), so those never overwrite a stored choice.
std::vector<SettingDefinition> stored_settings_schema();

// True while keys outside the schema must be kept (see await_settings_overlay).
bool keeps_unknown_settings();
// The keys outside the schema whose values are kept as stored (see replace_settings_overlay).
std::set<std::string> kept_setting_keys();

// Makes the values fit the schema exactly: one member per definition of the kind it allows. Keys outside
// the schema are dropped unless keep_unknown is set or they are among kept_keys.
SettingsValues normalize_values(SettingsValues input, std::vector<SettingDefinition> const& schema,
    bool keep_unknown = false, std::set<std::string> const& kept_keys = {});

// The one value of `key` that normalize_values would answer: the coerced stored value or the default;
// for a key outside the schema the stored value when keep_unknown is set, else null.
Json normalize_value(std::string const& key, SettingsValues const& input,
    std::vector<SettingDefinition> const& schema, bool keep_unknown = false);

// The document with version 21 and values normalised against the host-adjusted schema.
SettingsDocument normalize_settings_values(SettingsDocument document);

} // namespace qf::settings
