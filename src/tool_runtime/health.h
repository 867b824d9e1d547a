#pragma once

// The /health probe of a local service (the tool-runtime gateway and the other sidecars), and the gateway
// status the front end shows from it.

#include "common/result.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qf::tool_runtime {

inline constexpr std::chrono::seconds HEALTH_TIMEOUT { 2 };
// A health reply is a small object; anything longer is not one.
inline constexpr std::uint64_t MAX_HEALTH_BYTES = 64 * 1024;

struct SidecarHealthReply {
    std::string status;
    std::optional<std::string> transport;
    std::optional<std::string> version;
};

// GET {base}/health within 2 s. Healthy: an object whose "status" is "ok" in any ASCII case, or whose
// "status" is absent or not text while "ok" is true (status then "ok").
Result<SidecarHealthReply> gateway_health_check(std::string_view base_url);

struct GatewayStatus {
    bool reachable { false };
    std::string detail;
    std::optional<std::string> version;
};

// Never fails: an unhealthy probe is a status with reachable false and the probe's text as detail.
GatewayStatus gateway_status_from_health(std::string_view base_url);

} // namespace qf::tool_runtime
