#pragma once

// A command run against the gateway: the common preparation (pack gate, attach or start, health, token,
// initialize, version check) and the three gateway tools the program calls.

#include "common/json_full.h" // the call holds an optional value
#include "common/result.h"
#include "extension_host/manifest.h"
#include "managed_dependency/host.h"
#include "tool_runtime/gateway.h"
#include "tool_runtime/mcp_client.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace qf::tool_runtime {

using DottedVersion = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;

// The first three '.'-separated parts, each an optional '+' and decimal digits fitting 32 bits.
std::optional<DottedVersion> parse_dotted_version(std::string_view text);

// The range rule alone: no compat, or an absent, blank or unparsable version, passes.
Result<void> gateway_version_in_range(
    std::optional<std::string> const& version, std::optional<extension_host::GatewayCompat> const& compat);

// The range of the installed tool-runtime pack's manifest applied to the version.
Result<void> check_gateway_compat(
    extension_host::PackRegistry& packs, std::optional<std::string> const& version);

class SessionCache;

// What the gateway commands of one table work with: the host's parts, the MCP client's context, the
// gateway's launcher (its empty operations are the managed-dependency layer's) and the session kept
// between calls. Cheap to copy; the parts held by reference outlive it.
struct GatewayCommands {
    managed_dependency::DependencyHost host;
    McpContext mcp;
    SidecarHost sidecars;
    std::shared_ptr<SessionCache> sessions;
};
// `sessions`: the kept session to use (none: one of these commands' own).
GatewayCommands gateway_commands(managed_dependency::DependencyHost host, std::string client_version,
    SidecarHost sidecars = {}, std::shared_ptr<SessionCache> sessions = nullptr);

// Steps 1 to 8 of every gateway command: an initialised session.
Result<McpHttpClient> connect_tool_runtime(
    GatewayCommands const& gateway, std::filesystem::path const& config_dir);

// One gateway call in the session `gateway` keeps: the session opened by connect_tool_runtime is kept
// for the next call while the pack stays enabled, the gateway's address and token stay the same and it is
// younger than TOOL_RUNTIME_SESSION_TTL; the version range is checked again on every call. Calls at the
// same time share it, and wait for it while one of them opens it. A call that fails ends the kept session;
// one the gateway never ran (nothing listening, or HTTP 404 for an ended session) is made once more in a
// new session. A session given up while the gateway may still hold it is ended there (DELETE) when its
// last call has finished.
inline constexpr std::chrono::seconds TOOL_RUNTIME_SESSION_TTL { 60 };
Result<Json> call_in_tool_runtime_session(GatewayCommands const& gateway,
    std::filesystem::path const& config_dir, std::function<Result<Json>(McpHttpClient&)> const& call);

Result<Json> mcp_list_tools(McpHttpClient& client, std::optional<std::string> const& kind);
Result<Json> mcp_list_capabilities(
    McpHttpClient& client, std::string const& tool_id, std::optional<bool> refresh);

struct CapabilityCall {
    std::string tool_id;
    std::string capability_id;
    std::optional<Json> arguments;
    std::optional<bool> execute;
    std::optional<bool> allow_destructive;
};
// The arguments object of "call_capability".
Json call_capability_arguments(CapabilityCall const& call);
Result<Json> mcp_call_capability(McpHttpClient& client, CapabilityCall const& call);

} // namespace qf::tool_runtime
