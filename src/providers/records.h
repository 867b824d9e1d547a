#pragma once

// The records every provider operation speaks in, the interface of the built-in backends, and the
// compact JSON forms the commands answer with (keys in record order; absent optional strings as null).

#include "common/json_full.h"
#include "common/result.h"
#include "providers/uri.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qf::providers {

enum class ProviderCapability : int { List = 0, Stat = 1, Resolve = 4 };

struct QueryParam {
    std::string key;
    std::optional<std::string> label;
    bool required { true };
};

struct ProviderEntry {
    std::string name;
    std::string uri;
    bool is_dir { false };
    bool is_file { false };
    std::uint64_t size { 0 };
    std::uint64_t modified_time { 0 }; // ms of Unix time; 0: none
    std::optional<std::string> local_path;
    Json extra = Json::object();
    std::optional<std::vector<QueryParam>> required_query;
};

struct ProviderListing {
    std::string uri;
    std::string backend;
    std::vector<ProviderEntry> entries;
    std::optional<std::string> error; // a listing with an error is still a result
    std::optional<std::vector<QueryParam>> required_query;
};

struct ProviderStatResult {
    std::optional<ProviderEntry> entry;
    std::optional<std::string> error;
};

struct GatewayResolveResult {
    std::string uri;
    std::optional<std::string> local_path;
    std::optional<std::string> action;
    Json action_args = Json::object();
    std::optional<std::string> error;
};

struct BackendInfo {
    std::string id;
    std::string name;
    std::string description;
    bool healthy { false };
    std::vector<std::string> capabilities;
    std::optional<std::string> detail;
    bool interface_only { false };
    std::optional<std::string> source; // "builtin" or "gateway"
};

// What names and describes a backend.
struct ProviderIdentity {
    std::string id;
    std::string name;
    std::string description;
    std::vector<ProviderCapability> capabilities;
};

// A built-in backend. Immutable after construction and shared between threads.
class Provider {
public:
    explicit Provider(ProviderIdentity identity)
        : m_identity(std::move(identity))
    {
    }
    virtual ~Provider() = default;
    std::string const& id() const { return m_identity.id; }
    std::string const& name() const { return m_identity.name; }
    std::string const& description() const { return m_identity.description; }
    std::vector<ProviderCapability> const& capabilities() const { return m_identity.capabilities; }
    virtual bool flag_query() const { return false; }
    virtual BackendInfo info() const = 0;
    virtual Result<ProviderListing> list(ProviderUri const& uri) const = 0;
    virtual Result<ProviderStatResult> stat(ProviderUri const& uri) const = 0;
    virtual Result<GatewayResolveResult> resolve(ProviderUri const& uri) const = 0;

protected:
    // The identity's part of the info, with the source "builtin"; health and detail are the provider's.
    BackendInfo builtin_info() const;

private:
    ProviderIdentity m_identity;
};

std::string capability_name(ProviderCapability capability);

Json query_params_json(std::vector<QueryParam> const& params);
Json provider_entry_json(ProviderEntry const& entry);
Json provider_listing_json(ProviderListing const& listing);
// The same listing as compact JSON text, written without a value tree (a listing may have thousands of
// rows); byte for byte dump_compact of provider_listing_json.
std::vector<std::uint8_t> provider_listing_text(ProviderListing const& listing);
Json stat_result_json(ProviderStatResult const& result);
Json resolve_result_json(GatewayResolveResult const& result);
Json backend_info_json(BackendInfo const& info);

} // namespace qf::providers
