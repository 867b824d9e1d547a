#pragma once

// The managed-dependency records: one JSON file "managed-dependencies/<id>.json" in the application
// configuration folder per dependency. There is no cache: every operation reads or writes the files when
// it runs, so the folder is the one source of truth for ensure, stop, upgrade, the version checks, the
// health watch and the start-up steps.

#include "common/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qf::managed_dependency {

// No text, or only white space (an optional field that counts as not given).
bool is_blank(std::optional<std::string> const& text);

enum class DependencyMode : std::uint8_t { Config, Managed };
enum class DependencyHealth : std::uint8_t { Unknown, Starting, Healthy, Unhealthy };

std::string_view mode_name(DependencyMode mode); // "config", "managed"
std::string_view health_name(DependencyHealth health); // "unknown", "starting", "healthy", "unhealthy"

// Where a client finds the service's credential: nothing, a token file, or an environment variable.
struct CredentialSource {
    enum class Kind : std::uint8_t { None, TokenFile, EnvVar };
    Kind kind { Kind::None };
    std::string value; // the path of TokenFile, the variable name of EnvVar
};

struct ManagedDependencyRecord {
    std::string id;
    std::string pack_id;
    DependencyMode mode { DependencyMode::Config };
    std::string base_url;
    CredentialSource credential;
    std::optional<std::uint32_t> spawned_pid;
    DependencyHealth health { DependencyHealth::Unknown };
    std::string declared_version;
    std::string installed_version;
    std::string available_version;
};

std::filesystem::path records_dir(std::filesystem::path const& config_dir);
std::filesystem::path managed_dependency_record_path(
    std::filesystem::path const& config_dir, std::string const& id);

// nullopt when there is no such file; "managed_dependency read '{id}': {}" or
// "managed_dependency parse '{id}': {}" otherwise.
Result<std::optional<ManagedDependencyRecord>> load_managed_dependency_record(
    std::filesystem::path const& config_dir, std::string const& id);

// Every "*.json" record of the folder, sorted by id (bytewise, stable). A missing folder gives none; one
// unreadable or malformed file fails the whole listing.
Result<std::vector<ManagedDependencyRecord>> list_managed_dependency_records(
    std::filesystem::path const& config_dir);

// Writes the file whole through "<id>.json.tmp" and a rename; "managed_dependency save: empty id".
Result<void> save_managed_dependency_record(
    std::filesystem::path const& config_dir, ManagedDependencyRecord const& record);

// Missing is success.
Result<void> delete_managed_dependency_record(std::filesystem::path const& config_dir, std::string const& id);

// Deletes every record of the pack, stopping at the first failure.
Result<void> unregister_pack_dependencies(
    std::filesystem::path const& config_dir, std::string const& pack_id);

// The strict reader of one record file (duplicate keys, missing id or packId, exact types refused).
Result<ManagedDependencyRecord> parse_managed_dependency_record(std::string_view text);

// The file form: two-space indent, keys in record order, no final line break.
std::string managed_dependency_file_text(ManagedDependencyRecord const& record);

// The compact form the front end receives, appended to out; a list as "[a,b]".
void write_managed_dependency_json(ManagedDependencyRecord const& record, std::string& out);
std::string managed_dependency_list_json(std::vector<ManagedDependencyRecord> const& records);

} // namespace qf::managed_dependency
