/*
 * Turns one health probe of the gateway into a status value, folding a failed probe into the same
 * type so that callers need no separate error path.
 */
#include "tool_runtime/health.h"

#include "managed_dependency/sidecar.h"

namespace qf::tool_runtime {

GatewayStatus gateway_status_from_health(platform::HttpClient const& http, std::string_view base_url)
{
    GatewayStatus status;
    auto probe = managed_dependency::gateway_health_check(http, std::string(base_url));
    if (!probe) {
        status.detail = probe.error().message;
        return status;
    }
    status.reachable = true;
    status.detail = probe->status;
    // A status "ok" with transport "http" reads "ok (http)"; without a transport it stays "ok".
    if (probe->transport)
        status.detail += " (" + *probe->transport + ")";
    status.version = probe->version;
    return status;
}

} // namespace qf::tool_runtime
