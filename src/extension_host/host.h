#pragma once

// The extension host as the program builds it, and what it asks of the managed-dependency layer.

#include "common/process.h"
#include "extension_host/registry.h"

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
    // Stops the process the program started for the pack, when its record names one that still runs, and
    // names it: the uninstall waits for its end before it removes the pack's files.
    std::function<std::optional<process::ProcessIdentity>(
        std::filesystem::path const& host_dir, std::string const& pack_id)>
        stop_pack_process;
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

} // namespace qf::extension_host
