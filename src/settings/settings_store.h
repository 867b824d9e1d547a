#pragma once

// The settings store: "settings.json" in the application configuration folder, read whole, brought to the
// current version, normalised against the host-adjusted schema and written back (only when its bytes
// change). Every load-and-save cycle of the process holds the store's lock, and writes replace the file
// atomically. Nothing is cached: a change saved by one call is seen by the next read.
//
// Other subsystems read one setting with load_value (the schema default when the key is absent) or with
// read_setting_string / read_setting_bool, which turn every failure into their fallback.

#include "common/result.h"
#include "settings/document.h"

#include <filesystem>
#include <optional>
#include <string>

namespace qf::settings {

// The document of folder/settings.json, migrated, normalised and written back; creates folder and file
// when the file does not exist. A file that cannot be read or understood is left as it is.
Result<SettingsDocument> load_settings(std::filesystem::path const& folder);

// Version 21 with the default of every definition of the host-adjusted schema. Touches no file.
SettingsDocument default_settings();

// One setting from the configuration folder's document: its value, or the schema's default when absent
// (null for a key the schema does not know). Errors are the resolver's or the load's messages.
Result<Json> load_value(std::string const& key);

// The value when it is a string, else "" (also when the folder or the load fails).
std::string read_setting_string(std::string const& key);
// The value when it is a boolean, else the fallback.
bool read_setting_bool(std::string const& key, bool fallback);

class SettingsListeners;

// Merges the patch into the stored values under the store's lock, normalises and saves them, then tells
// the `listeners` of the keys the patch names (settings/pushed_keys.h). Answers the saved document.
Result<SettingsDocument> apply_settings_patch(SettingsValues patch, SettingsListeners const& listeners);
// The same without telling anyone: for a caller that follows the keys it saves itself.
Result<SettingsDocument> apply_settings_patch(SettingsValues patch);

} // namespace qf::settings
