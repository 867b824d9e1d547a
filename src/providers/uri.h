#pragma once

// Provider locations: "zolt://backend/path?key=value&…". The parser trims Unicode white space, accepts the
// scheme in any ASCII case, lower-cases the backend's A–Z and keeps the path and query exactly as written;
// the writer gives the canonical text (query pieces sorted bytewise, nothing escaped).

#include "common/result.h"

#include <map>
#include <string>
#include <string_view>

namespace qf::providers {

struct ProviderUri {
    std::string backend { "root" }; // never empty; "root" lists the backends
    std::string path; // after the backend and its one "/"; as written
    std::map<std::string, std::string> query; // each key once; order plays no part

    bool operator==(ProviderUri const&) const = default;
};

inline constexpr char const* NOT_A_PROVIDER_URI
    = "ProviderRegistry expects zolt:// URIs; OS paths belong to NavigatorService (ADR 0001)";

Result<ProviderUri> parse_provider_uri(std::string_view text);
std::string format_provider_uri(ProviderUri const& uri);

// The "uri" query parameter of gateway requests: RFC 3986 unreserved characters copied, every other byte
// of the UTF-8 text written as "%XX" (upper-case hex).
std::string percent_encode_uri(std::string_view text);

} // namespace qf::providers
