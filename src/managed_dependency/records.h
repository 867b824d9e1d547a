#pragma once

// The managed-dependency records: one JSON file "managed-dependencies/<id>.json" in the application
// configuration folder per dependency. Fields that nothing here reads pass through unchanged.

#include "common/json_full.h" // the record keeps unread members as a value
#include "common/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qf::managed_dependency {

struct ManagedDependencyRecord {
    std::string id;
    std::string pack_id;
    std::string mode; // "config" or "managed"
    std::string base_url;
    std::optional<std::uint32_t> spawned_pid;
    std::string health; // "unknown", "starting", "healthy" or "unhealthy"
    Json extra; // the other members, kept as read
};

std::filesystem::path records_dir(std::filesystem::path const& config_dir);

// nullopt when the file does not exist; an error text when it cannot be read or parsed.
Result<std::optional<ManagedDependencyRecord>> load_managed_dependency_record(
    std::filesystem::path const& config_dir, std::string const& id);

// Every record, sorted by id (bytewise). A missing folder yields none; one bad file fails the listing
// ("managed_dependency list dir: {}", "managed_dependency list entry: {}", or the reader's text).
Result<std::vector<ManagedDependencyRecord>> list_managed_dependency_records(
    std::filesystem::path const& config_dir);

// Pretty-printed, through a temporary file and a rename. "managed_dependency save: empty id" without id.
Result<void> save_managed_dependency_record(
    std::filesystem::path const& config_dir, ManagedDependencyRecord const& record);

Json record_to_json(ManagedDependencyRecord const& record);
Result<ManagedDependencyRecord> record_from_json(Json const& value);

} // namespace qf::managed_dependency
