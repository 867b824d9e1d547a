#pragma once

// Readers of the file gateway's JSON replies. Each accepts the object form (snake_case keys, others
// ignored) or an array of the fields in declaration order; a value of the wrong type, a missing required
// key or one bad element makes the whole reply invalid, with a short description of the fault.

#include "common/json_full.h"
#include "common/result.h"
#include "providers/records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qf::providers {

struct GatewayDownloadWire {
    std::string uri;
    std::optional<std::string> local_path;
    std::optional<std::string> backend;
    std::uint64_t size { 0 };
    bool ok { false };
    bool truncated { false };
    std::optional<std::string> action;
    std::optional<std::string> error;
};

struct GatewayBackendInfo {
    std::string id;
    std::string name;
    std::string description;
    bool healthy { false };
    std::optional<std::string> detail;
    std::vector<std::string> capabilities;
};

// Seconds of Unix time (any JSON number) to milliseconds: 0 for none, zero or negative; rounded half away
// from zero; saturated at the top of the unsigned 64-bit range.
std::uint64_t seconds_to_millis(double seconds);

Result<ProviderEntry> read_gateway_entry(Json const& value);
Result<ProviderListing> read_gateway_listing(Json const& value);
Result<ProviderStatResult> read_gateway_stat(Json const& value);
Result<GatewayResolveResult> read_gateway_resolve(Json const& value);
Result<GatewayDownloadWire> read_gateway_download(Json const& value);
Result<std::vector<GatewayBackendInfo>> read_gateway_backends(Json const& value);

Json download_wire_json(GatewayDownloadWire const& wire);

} // namespace qf::providers
