#pragma once

// Managed dependencies as a service: ensuring a pack's sidecar (artifact, environment, port, start, health
// watch), stopping it, upgrading it, the version checks, and the start-up pruning and reconcile. Every
// function blocks (network, disk, child processes) and runs on the async runtime's workers; none keeps state
// beyond the record files, except the file-gateway and knowledge-service address overrides it publishes.

#include "common/result.h"
#include "extension_host/manifest.h"
#include "extension_host/registry.h"
#include "extension_host/store.h"
#include "managed_dependency/host.h"
#include "managed_dependency/records.h"
#include "managed_dependency/sidecar.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qf::managed_dependency {

// ---- Packs ----

std::optional<extension_host::PackStatus> find_pack_status(
    DependencyHost const& host, std::string const& pack_id);

struct DependencyPack {
    std::filesystem::path folder;
    extension_host::SidecarContribution sidecar; // the pack's first sidecar, a private copy
};
// "managed_dependency ensure: pack '{}' not installed" / "… not enabled" / "… declares no sidecar".
Result<DependencyPack> resolve_dependency_pack(
    DependencyHost const& host, ManagedDependencyRecord const& record);

// ---- Ensure and its steps (the tool runtime reuses the steps for its gateway) ----

// The whole ensure of one record: config records come back unchanged; managed ones get their artifact,
// environment, port, a start unless a healthy service already answers, a save, the published overrides and
// (after a start) the health watch. "managed_dependency ensure: unknown id '{}'".
Result<ManagedDependencyRecord> ensure_managed_dependency(
    DependencyHost const& host, std::filesystem::path const& config_dir, std::string const& id);

// The sidecar to launch (its command the artifact or the pack's own program), or none.
Result<std::optional<extension_host::SidecarContribution>> install_dependency_artifact(
    DependencyHost const& host, std::filesystem::path const& config_dir, ManagedDependencyRecord& record,
    std::filesystem::path const& pack_folder, extension_host::SidecarContribution const& sidecar);
void resolve_env_placeholders(DependencyHost const& host, extension_host::SidecarContribution& sidecar);
void apply_pack_config_env(DependencyHost const& host, ManagedDependencyRecord const& record,
    extension_host::SidecarContribution& sidecar);
void assign_sidecar_port(DependencyHost const& host, ManagedDependencyRecord& record,
    extension_host::SidecarContribution& sidecar);
// Healthy at baseUrl: health healthy, nothing started. Otherwise the sidecar is spawned (a still-running
// process this program started earlier for the record is stopped first), spawnedPid set, health starting.
// "managed_dependency ensure: base_url not configured".
Result<void> start_sidecar_unless_healthy(DependencyHost const& host, std::filesystem::path const& config_dir,
    ManagedDependencyRecord& record, std::filesystem::path const& pack_folder,
    extension_host::SidecarContribution const& sidecar);
// zolt.knowledge and zolt.file-gateway clients take a managed record's baseUrl as their address, through
// the host's `clients`.
void publish_service_url_overrides(DependencyHost const& host, ManagedDependencyRecord const& record);
// Probes in the background until healthy or 30 s have passed, saves the outcome while the record still
// reads "starting", and emits "managed-dependency:health-changed" with the id. The host's timings set the
// pace.
void spawn_health_watch(DependencyHost const& host, std::filesystem::path const& config_dir,
    std::string const& id, std::string const& base_url);
// The watch itself (blocking).
DependencyHealth wait_dependency_health(DependencyHost const& host, std::string const& base_url);

// ---- Stop, upgrade, versions ----

// Stops the recorded self-started process (identity-checked) and clears spawnedPid, health unhealthy, in
// memory. "managed_dependency stop: refusing to stop non-self-spawned process" without spawnedPid.
Result<void> require_self_spawned(
    DependencyHost const& host, std::filesystem::path const& config_dir, ManagedDependencyRecord& record);
// The stop command's work: load, require_self_spawned, save. "managed_dependency stop: unknown id '{}'".
Result<ManagedDependencyRecord> stop_managed_dependency(
    DependencyHost const& host, std::filesystem::path const& config_dir, std::string const& id);
Result<ManagedDependencyRecord> upgrade_managed_dependency(
    DependencyHost const& host, std::filesystem::path const& config_dir, std::string const& id);
Result<ManagedDependencyRecord> check_dependency_update(
    DependencyHost const& host, std::filesystem::path const& config_dir, std::string const& id);
Result<void> refresh_available_versions(DependencyHost const& host, std::filesystem::path const& config_dir);

// ---- Feed and records of packs ----

// "linux-x86_64" here: the platform's os and arch joined by "-".
std::string platform_store_key(DependencyHost const& host);
extension_host::StoreEntry const* find_store_entry(std::vector<extension_host::StoreEntry> const& entries,
    std::string const& pack_id, std::string const& platform_key);

Result<extension_host::FeedConfig> save_feed_config(
    std::filesystem::path const& config_dir, extension_host::FeedConfig const& feed);
// The pretty file text of the feed (no final line break) and its compact reply form.
std::string feed_file_text(extension_host::FeedConfig const& feed);

// Creates (or replaces) the pack's record, in mode managed when the feed lists an artifact for this
// platform, else config.
Result<ManagedDependencyRecord> register_pack_dependency(std::filesystem::path const& config_dir,
    extension_host::PackStatus const& status, std::string const& record_id, bool managed,
    std::string const& base_url, CredentialSource const& credential, std::string const& declared_version);

// ---- Start-up ----

// Deletes the records whose pack is not installed; a self-started process of such a record is stopped
// first. Answers the deleted ids.
Result<std::vector<std::string>> prune_orphans(DependencyHost const& host,
    std::filesystem::path const& config_dir, std::vector<std::string> const& installed_pack_ids);
// Versions, then every managed record of an enabled pack ensured one after another; failures are lines on
// stderr. A record whose program is missing gets one deferred ensure after the host's
// `timings.deferred_ensure_delay` (20 s).
void managed_startup_reconcile(DependencyHost const& host, std::filesystem::path const& config_dir);

// What the extension host's pack enabling, uninstall and load do to these records; each function keeps
// its own copy of `host`.
extension_host::DependencyHooks extension_host_hooks(DependencyHost const& host);

} // namespace qf::managed_dependency
