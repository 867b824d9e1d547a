#pragma once

// The shared mechanics of pack sidecars: starting one, finding its program inside the pack, the /health
// probe of a local service, the loopback port helpers, and the remembered identity of a started process.
// Everything blocks; callers run it on the async runtime's workers.

#include "common/process.h"
#include "common/result.h"
#include "extension_host/manifest.h"
#include "managed_dependency/host.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qf::managed_dependency {

struct SidecarHealthReply {
    std::string status;
    std::optional<std::string> transport;
    std::optional<std::string> version;
};

// GET {base}/health over `http` within 2 seconds. Errors: "tool-runtime gateway base URL is empty",
// "tool-runtime gateway request failed ({})", "tool-runtime gateway JSON decode failed ({})",
// "tool-runtime gateway /health unexpected status: {}".
Result<SidecarHealthReply> gateway_health_check(
    platform::HttpClient const& http, std::string const& base_url);

// White space trimmed, then every trailing "/"; none when nothing is left.
std::optional<std::string> normalize_base_url(std::optional<std::string> const& text);

// ("http://127.0.0.1", 18790) of "http://127.0.0.1:18790/api"; none without an explicit port.
std::optional<std::pair<std::string, std::uint16_t>> parse_base_url_host_port(std::string const& url);

// True when a literal IPv4/IPv6 address and port can be bound and listened on right now.
bool port_is_free(std::string const& host, std::uint16_t port);

// The URL unchanged when its port is free, else the first free of the next 32 ports (prefix ":" port).
std::string pick_free_port_url(std::string const& base_url);

// The sidecar with `command` set to its program inside the pack ("<workingDirRel or sidecar>/<name>"), or
// none when that file does not exist.
std::optional<extension_host::SidecarContribution> resolve_sidecar_command(
    std::filesystem::path const& pack_folder, extension_host::SidecarContribution const& sidecar);

// Starts the sidecar detached (its own session and process group, stdio on /dev/null, the pack's env over
// ours) and returns at once with the identity of the started process. Errors: "sidecar command is empty",
// "Failed to spawn sidecar '{}' (cwd {}): {}".
Result<process::ProcessIdentity> spawn_sidecar(DependencyHost const& host,
    std::filesystem::path const& pack_folder, extension_host::SidecarContribution const& sidecar);

// spawn_sidecar, then remember_sidecar_process for the record id: the pid to store as spawnedPid.
Result<std::uint32_t> spawn_recorded_sidecar(DependencyHost const& host,
    std::filesystem::path const& config_dir, std::string const& id, std::filesystem::path const& pack_folder,
    extension_host::SidecarContribution const& sidecar);

// Remembers the identity of the process started for a record (beside the records, never in them), so a
// later stop can check that the recorded id still names that process.
void remember_sidecar_process(
    std::filesystem::path const& config_dir, std::string const& id, process::ProcessIdentity const& identity);
void forget_sidecar_process(std::filesystem::path const& config_dir, std::string const& id);

// The remembered identity when it names this pid and that process is still the one started.
std::optional<process::ProcessIdentity> live_sidecar_process(
    std::filesystem::path const& config_dir, std::string const& id, std::uint32_t pid);

// Ends the process tree of the recorded pid when it is still the process we started (otherwise nothing is
// killed) and forgets it. Waits until the process is gone (bounded); answers the process it stopped.
std::optional<process::ProcessIdentity> stop_sidecar_process(platform::Programs const& programs,
    std::filesystem::path const& config_dir, std::string const& id, std::uint32_t pid);

} // namespace qf::managed_dependency
