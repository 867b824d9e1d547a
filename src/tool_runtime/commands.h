#pragma once

// The seven tool_runtime_ IPC commands and the JSON forms they answer with.

#include "common/json.h"
#include "common/result.h"
#include "managed_dependency/host.h"
#include "tool_runtime/config.h"
#include "tool_runtime/gateway.h"
#include "tool_runtime/health.h"

#include <memory>
#include <string>

namespace qf::ipc {
class CommandTable;
}

namespace qf::tool_runtime {

class SessionCache;

// The MCP session the gateway commands keep between calls. The program holds it, so that its normal exit
// can end it on the gateway: end_kept_session sends the DELETE (best effort, bounded by
// MCP_EXIT_CLOSE_TIMEOUT); a call still running in it ends it when it has finished.
std::shared_ptr<SessionCache> make_kept_session();
void end_kept_session(SessionCache& sessions);

// The gateway is found and started over the host's parts in `host` (home folder, Python, the process
// started, the HTTP client), which outlive the table, and launched through `sidecars` (empty operations:
// the managed-dependency layer's); `client_version` (the application's) is named in the MCP client's
// clientInfo. The commands of the table share one kept session, `sessions` when given.
void register_commands(ipc::CommandTable& table, managed_dependency::DependencyHost host,
    std::string client_version, SidecarHost sidecars = {}, std::shared_ptr<SessionCache> sessions = nullptr);

Json config_to_json(ToolRuntimeConfig const& config);
// A `config` argument: missing keys take their defaults; the error is the type-mismatch reason.
Result<ToolRuntimeConfig> config_from_json(Json const& value);
Json gateway_status_to_json(GatewayStatus const& status);
Json ensure_result_to_json(EnsureGatewayResult const& result);

} // namespace qf::tool_runtime
