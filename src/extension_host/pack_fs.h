#pragma once

// The packs on disk: the folder layout under <config>/feature-packs, the enabled-state file, the start-up
// load, installing from a folder or a zip archive, enabling and uninstalling. All blocking; the commands
// run these on the async runtime's workers.

#include "common/json_store.h"
#include "common/result.h"
#include "extension_host/registry.h"
#include "settings/schema.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qf::platform {
class HttpClient;
}

namespace qf::settings {
class Store;
}

namespace qf::extension_host {

// How a pack's dependency record is to be made, as the store feed has it: mode managed with the store
// entry's address and artifact version when the feed lists an artifact of the pack for this platform, else
// mode config with neither.
struct PackDependencyPlan {
    bool managed { false };
    std::string base_url;
    std::string declared_version;
};

// What the extension host asks of the managed-dependency layer. Without them packs have no dependency
// records: nothing is registered, stopped or pruned.
struct DependencyHooks {
    // Works out the record of an enabled pack that declares a sidecar (it may ask the store feed, so no
    // lock is held meanwhile). Without it the record is made in mode config.
    std::function<PackDependencyPlan(std::filesystem::path const& host_dir, PackStatus const& status)>
        plan_pack;
    // Creates or replaces the record of an enabled pack that declares a sidecar, as planned.
    std::function<Result<void>(
        std::filesystem::path const& host_dir, PackStatus const& status, PackDependencyPlan const& plan)>
        register_pack;
    // Deletes every record of the pack.
    std::function<Result<void>(std::filesystem::path const& host_dir, std::string const& pack_id)>
        unregister_pack;
    // Stops the process the program started for the pack, when its record names one; true when it did.
    std::function<bool(std::filesystem::path const& host_dir, std::string const& pack_id)> stop_pack_process;
    // Deletes the records of packs that are no longer installed.
    std::function<Result<void>(
        std::filesystem::path const& host_dir, std::vector<std::string> const& installed)>
        prune_orphans;
    // The pack ids that at least one record names.
    std::function<Result<std::set<std::string>>(std::filesystem::path const& host_dir)> packs_with_records;
};

// Limits that keep a hostile archive from filling the disk.
struct ArchiveLimits {
    std::uint64_t max_entries { 10000 };
    std::uint64_t max_total_bytes { 512ULL * 1024 * 1024 };
};

// The extension host as the program builds it: the pack registry, the HTTP client of the store, the
// managed-dependency layer's functions, the archive limits, and the files another subsystem keeps for the
// user inside a pack's folder (pack id to file names; the tool runtime's configuration), which are carried
// into the new folder when the pack is installed again. A folder that holds nothing but such files of the
// pack its name gives is no installed pack, and the loader passes over it. The parts held by reference
// outlive every use.
struct ExtensionHost {
    PackRegistry& registry;
    platform::HttpClient const& http;
    // The settings store, whose overlay holds the enabled packs' configuration rows.
    settings::Store& settings;
    DependencyHooks dependencies {};
    ArchiveLimits limits {};
    std::map<std::string, std::vector<std::string>> kept_files {};
};

struct PackStateFile {
    std::map<std::string, bool> enabled;
};

// The state file of a packs folder: an empty state when it does not exist.
Result<PackStateFile> read_pack_state(std::filesystem::path const& packs_folder);
// Replaces the state file in one rename. A caller that changes what it read holds lock_pack_state.
Result<void> write_pack_state(std::filesystem::path const& packs_folder, PackStateFile const& state);
// The lock of the state file, held around every read-change-write of it: by this process's threads and
// by the other processes of the program alike (the enable, install, uninstall and load of each).
StoreLock lock_pack_state(std::filesystem::path const& packs_folder);
// The state as a writer may change it (the caller holds lock_pack_state). A file that cannot be parsed is
// kept aside and rebuilt, from what of it still reads and the packs the registry knows as enabled or
// disabled; a file that cannot be read fails, and nothing is overwritten.
Result<PackStateFile> read_pack_state_for_change(
    PackRegistry& registry, std::filesystem::path const& packs_folder);
// The indented text written to state.json.
std::string pack_state_text(PackStateFile const& state);

// Removes a folder tree, a file, or a link itself (never what a link points at). Missing is success.
Result<void> remove_path_if_exists(std::filesystem::path const& path);

// True when the folder holds only files the host keeps for the pack `pack_id` (see ExtensionHost).
bool holds_only_kept_files(
    ExtensionHost const& host, std::filesystem::path const& folder, std::string const& pack_id);

// Clears the working names in the packs folder (and the store downloads in the runtime folder) of
// processes that are gone: a parked pack folder or state file whose place is empty is put back, a pack
// folder being uninstalled is dropped from the state file and deleted, the rest is deleted.
void clear_stale_working_names(std::filesystem::path const& packs_folder);

// Fills the registry from <config>/feature-packs, clears stale working names, prunes orphaned dependency
// records and rebuilds the settings overlay. Failures are printed; a single bad pack becomes a crashed entry.
void load_from_disk(ExtensionHost const& host, std::filesystem::path const& config_folder);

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

Result<void> set_pack_enabled(ExtensionHost const& host, std::string const& id, bool enabled);

struct PackInstallResult {
    bool success { false };
    std::optional<PackStatus> pack;
    std::optional<std::string> error;
};

PackInstallResult install_pack_from_source(ExtensionHost const& host, std::string const& source_path);
// With take_source the folder is moved into place instead of copied (it must be in the packs folder).
Result<PackStatus> commit_pack_directory(ExtensionHost const& host, std::filesystem::path const& host_dir,
    std::filesystem::path const& source_folder, bool take_source = false);
Result<void> copy_dir_recursive(
    std::filesystem::path const& source, std::filesystem::path const& destination);

Result<void> uninstall_pack(ExtensionHost const& host, std::string const& id);

} // namespace qf::extension_host
