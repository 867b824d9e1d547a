#pragma once

// The settings store: "settings.json" in the application configuration folder, read whole, brought to the
// current version, normalised against the host-adjusted schema and written back (only when its bytes
// change). Every load-and-save cycle of the process holds the store's lock, and writes replace the file
// atomically. Nothing is cached: a change saved by one call is seen by the next read.
//
// The program builds one Store over its host in the composition root and hands it (or only its
// SettingReader side) to the subsystems that read a setting; tests build their own over a fake host.

#include "common/result.h"
#include "platform/capabilities.h"
#include "settings/document.h"
#include "settings/schema.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qf::platform {
class HostInfo;
}

namespace qf::settings {

class SettingsListeners;

// The settings document's file in the configuration folder.
std::filesystem::path settings_file(std::filesystem::path const& config_dir);

// Reads one setting from the configuration folder's document.
class SettingReader {
public:
    virtual ~SettingReader() = default;
    // Its value, or the schema's default when absent (null for a key the schema does not know). Errors are
    // the resolver's or the load's messages.
    virtual Result<Json> load_value(std::string const& key) const = 0;
    // The value when it is a string, else "" (also when the folder or the load fails).
    std::string read_string(std::string const& key) const;
    // The value when it is a boolean, else the fallback.
    bool read_bool(std::string const& key, bool fallback) const;
};

class Store final : public SettingReader {
public:
    // The store whose schema is adjusted to `info`'s capabilities; `info` outlives it.
    explicit Store(platform::HostInfo const& info);
    Store(Store const&) = delete;
    Store& operator=(Store const&) = delete;

    // The document of folder/settings.json, migrated, normalised and written back; creates folder and file
    // when the file does not exist. A file that cannot be read or understood is left as it is.
    Result<SettingsDocument> load(std::filesystem::path const& folder) const;
    // Version 21 with the default of every definition of the host-adjusted schema. Touches no file.
    SettingsDocument defaults() const;
    Result<Json> load_value(std::string const& key) const override;
    // Merges the patch into the stored values under the store's lock, normalises and saves them, then tells
    // the `listeners` of the keys the patch names (settings/pushed_keys.h). Answers the saved document.
    Result<SettingsDocument> apply_patch(SettingsValues patch, SettingsListeners const& listeners) const;
    // The same without telling anyone: for a caller that follows the keys it saves itself.
    Result<SettingsDocument> apply_patch(SettingsValues patch) const;

    // The extension host replaces the overlay whole whenever the enabled packs change. kept_keys names the
    // settings of packs that are installed but not enabled, or uninstalled: outside the schema, their stored
    // values are kept untouched until the pack is enabled again (after its reinstall).
    void replace_overlay(
        std::map<std::string, SettingDefinition> definitions, std::set<std::string> kept_keys = {});
    // Called before start-up reads any setting when packs will be loaded later: until the first
    // replace_overlay, values of keys outside the schema are kept rather than dropped, so a pack's settings
    // survive the loads that come before the packs.
    void await_overlay();
    // True while keys outside the schema must be kept (see await_overlay).
    bool keeps_unknown() const;
    // The keys outside the schema whose values are kept as stored (see replace_overlay).
    std::set<std::string> kept_keys() const;

    // The host-adjusted schema for these capabilities (or the host's): built-in rows in table order, then
    // the overlay's definitions with keys that are not built in, in key order.
    std::vector<SettingDefinition> host_schema(platform::PlatformCapabilities const& capabilities) const;
    std::vector<SettingDefinition> host_schema() const;
    // The host-adjusted schema as it stands for `key`: the rows of other keys may be adjusted without the
    // facts that probe the desktop, which only some rows depend on (so reading one other setting loads no
    // desktop library).
    std::vector<SettingDefinition> host_schema_for(std::string_view key) const;
    // The schema that stored values are kept against: the host's, without the adjustments that come from a
    // condition of this session alone (no tray host yet, no display), so those never overwrite a stored
    // choice.
    std::vector<SettingDefinition> stored_schema() const;

private:
    Result<SettingsDocument> apply(SettingsValues patch, SettingsListeners const* listeners) const;

    platform::HostInfo const& m_info;
    mutable std::mutex m_overlay_mutex; // Guards the overlay below.
    std::map<std::string, SettingDefinition> m_definitions;
    std::set<std::string> m_kept_keys;
    bool m_awaiting { false };
};

} // namespace qf::settings
