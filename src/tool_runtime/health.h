#pragma once

// The gateway status the front end shows, from the shared /health probe of the managed-dependency layer.

#include <optional>
#include <string>
#include <string_view>

namespace qf::platform {
class HttpClient;
}

namespace qf::tool_runtime {

struct GatewayStatus {
    bool reachable { false };
    std::string detail;
    std::optional<std::string> version;
};

// Never fails: an unhealthy probe is a status with reachable false and the probe's text as detail.
GatewayStatus gateway_status_from_health(platform::HttpClient const& http, std::string_view base_url);

} // namespace qf::tool_runtime
