#pragma once

// What every tool-runtime command needs before it talks to the gateway: the tool-runtime pack's status,
// the gateway's record and base URL, the tool manager's run-time folder and bearer token, and
// ensure_tool_gateway, which attaches to a gateway that answers or starts the pack's sidecar.
//
// Starting processes and finding free ports are the managed-dependency layer's; tests hand in their own
// through a SidecarHost.

#include "common/result.h"
#include "extension_host/manifest.h"
#include "extension_host/registry.h"
#include "managed_dependency/host.h"
#include "managed_dependency/records.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qf::platform {
class HostInfo;
}

namespace qf::tool_runtime {

inline constexpr char const* TOOL_MANAGER_SIDECAR_ID = "zolt-tool-manager";

struct SidecarHost {
    // Starts the sidecar from the pack folder for the gateway's record and answers its process id.
    std::function<Result<std::uint32_t>(std::filesystem::path const& config_dir,
        std::filesystem::path const& pack_folder, extension_host::SidecarContribution const& sidecar)>
        spawn_sidecar;
    // The base URL on the first free port from its own on (unchanged when none is free).
    std::function<std::string(std::string const& base_url)> pick_free_port_url;
    // (scheme "://" host, port) of a base URL that names its port.
    std::function<std::optional<std::pair<std::string, std::uint16_t>>(std::string const& base_url)>
        parse_base_url_host_port;
};
// The managed-dependency layer's over the host's parts: the started process is remembered, so stopping the
// dependency or uninstalling the pack can end it later.
SidecarHost default_sidecar_host(managed_dependency::DependencyHost dependency_host);

std::optional<extension_host::PackStatus> find_tool_runtime_pack(extension_host::PackRegistry& packs);

// The gateway's record, or a fresh one (mode config, empty baseUrl) when there is none or it is unreadable.
managed_dependency::ManagedDependencyRecord load_tool_runtime_record(std::filesystem::path const& config_dir);

// The record's baseUrl when it is managed and not blank, else the configuration's.
std::string tool_runtime_base_url(std::filesystem::path const& config_dir);

// ZOLT_RUNTIME_DIR, else the local application-data folder (LOCALAPPDATA, XDG_DATA_HOME) joined with
// ".zolt-tool-manager", else the home folder of the host's `info` (or ".") joined with it.
std::filesystem::path tool_manager_runtime_dir(platform::HostInfo const& info);

// ZOLT_HTTP_TOKEN, else the trimmed content of "http-token" in the run-time folder.
Result<std::string> tool_manager_http_token(std::filesystem::path const& runtime_dir);

// The sidecar "zolt-tool-manager", else the first one, else none.
std::optional<extension_host::SidecarContribution> find_tool_manager_sidecar(
    std::vector<extension_host::SidecarContribution> const& sidecars);

// How the gateway is launched when no pack says how: the Python of the host's `info`.
extension_host::SidecarContribution builtin_tool_manager_sidecar(platform::HostInfo const& info);

struct EnsureGatewayResult {
    std::uint32_t pid { 0 };
    bool spawned { false };
    bool reachable { false };
    std::string detail;
};

// The gateway is launched through `sidecars`, whose empty operations are the managed-dependency layer's
// over the host's parts in `dependency_host`.
Result<EnsureGatewayResult> ensure_tool_gateway(managed_dependency::DependencyHost const& dependency_host,
    SidecarHost const& sidecars, std::filesystem::path const& config_dir);

} // namespace qf::tool_runtime
