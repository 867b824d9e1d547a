#pragma once

// The settings that the enabled packs' configuration rows become (the settings store's overlay), and the
// keys of uninstalled packs' rows, whose values stay for a reinstall.

#include "common/result.h"
#include "extension_host/registry.h"
#include "settings/schema.h"

#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace qf::settings {
class Store;
}

namespace qf::extension_host {

// The hidden power-tier setting that one configuration row of a pack becomes.
settings::SettingDefinition overlay_definition(std::string const& pack_id, ConfigContribution const& config);

// Rebuilds the settings overlay of `settings` from the enabled packs' configuration rows. The values of the
// rows of packs that are installed but not enabled, and of packs that were uninstalled, are kept as stored.
void sync_config_overlay(PackRegistry& registry, settings::Store& settings);

// The setting keys of the configuration rows of uninstalled packs, by pack id, from
// feature-packs/uninstalled-settings.json (empty when it is missing or cannot be read): their values stay
// in the settings for a reinstall. Keys only, never values.
std::map<std::string, std::set<std::string>> read_uninstalled_settings(
    std::filesystem::path const& packs_folder);
// Records the keys of a pack being uninstalled (none: forgets the pack), under the file's lock.
Result<void> remember_uninstalled_settings(
    std::filesystem::path const& packs_folder, std::string const& id, std::set<std::string> const& keys);

} // namespace qf::extension_host
