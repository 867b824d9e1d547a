#pragma once

// The provider operations behind the eight provider commands: the file gateway first (while its cached
// health says it is up), the registry of built-in backends as the fallback, and the three caches (gateway
// health 5 s, backend catalogue 600 s, depth-1 listings 600 s or 30 s with an error). The clock, the HTTP
// client, the environment and the rclone runner are injected so tests control time and the network.
//
// Locks: the health cache, the catalogue cache, the listing cache, the registry and the gateway address
// override each have their own mutex; none is held while another is taken, nor during a gateway request
// or an rclone run.

#include "common/json_full.h"
#include "common/result.h"
#include "platform/http_client.h"
#include "providers/factory.h"
#include "providers/rclone.h"
#include "providers/records.h"
#include "providers/wire.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qf::providers {

inline constexpr char const* DEFAULT_GATEWAY_URL = "http://127.0.0.1:18787";
inline constexpr char const* SEARCH_BLOCKED = "PROVIDER_SEARCH_BLOCKED";
inline constexpr char const* LOCAL_REFUSED
    = "zolt://local is not an QFD extension backend; use Navigator for OS paths (ADR 0001/0003)";
inline constexpr char const* DOWNLOAD_NEEDS_GATEWAY
    = "下载需要 zolt-file 网关在线（虚拟远程文件的通用下载能力由网关提供）";

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

struct GatewayHealth {
    bool online { false };
    std::string base_url;
    std::optional<std::string> detail;
    std::optional<std::uint64_t> backend_count;
};
Json gateway_health_json(GatewayHealth const& health);

struct ProviderPreloadResult {
    std::vector<std::string> uris;
    std::uint64_t cached { 0 };
    std::vector<std::string> skipped;
    std::vector<std::string> errors;
};
Json preload_result_json(ProviderPreloadResult const& result);

// Trims Unicode white space, then every trailing "/"; nullopt when nothing is left.
std::optional<std::string> normalize_base_url(std::string_view text);

// "zolt://{backend}" for the root and each backend's top level (path empty or "/"); nothing deeper.
std::optional<std::string> listing_cache_key(ProviderUri const& uri);

struct ServiceOptions {
    std::shared_ptr<platform::HttpClient const> http; // required
    SteadyClock clock; // default: std::chrono::steady_clock::now
    EnvLookup env; // default: the process environment
    std::function<bool(std::string const& key, bool fallback)> read_bool_setting; // default: the fallback
    // Builds the rclone runner when the registry is built; default: the executable lookup and processes.
    std::function<std::shared_ptr<RcloneRunner const>(EnvLookup const&)> make_rclone_runner;
    std::function<Result<std::filesystem::path>()> downloads_dir; // default: provider_downloads_dir
    std::uint64_t max_reply_bytes { 32ULL * 1024 * 1024 }; // a larger gateway reply is refused
    // Before a health request to a loopback address, a plain connect to its port: a refusal answers the
    // check without loading the HTTP client. The program turns it on for its real client.
    bool connect_before_health { false };
};

class ProviderService {
public:
    // One per program: the composition root builds it and hands it to the commands, the settings hook, the
    // set-up step, the managed dependencies and the health view.
    explicit ProviderService(ServiceOptions options);

    // Gateway client.
    std::string file_gateway_base_url() const;
    Result<Json> file_gateway_get_json(
        std::string const& base_url, std::string const& path, unsigned seconds) const;
    GatewayHealth file_gateway_health();
    void cache_file_gateway_health(
        bool online, std::optional<std::string> detail, std::optional<std::uint64_t> backend_count);
    void invalidate_gateway_health_cache();
    void set_file_gateway_url_override(std::optional<std::string> const& url);

    // Listing.
    Result<ProviderListing> list_provider_uri(std::string const& text);
    Result<ProviderListing> registry_list(std::string const& text);

    // Command bodies.
    Result<ProviderListing> provider_list(std::string const& text);
    Result<ProviderStatResult> provider_stat(std::string const& text);
    Result<GatewayResolveResult> provider_resolve(std::string const& text);
    Result<GatewayDownloadWire> provider_download(std::string const& text);
    Result<std::vector<BackendInfo>> fetch_gateway_backends();
    Result<ProviderPreloadResult> provider_preload();
    Result<std::uint64_t> provider_cache_invalidate(std::optional<std::string> const& uri);
    void clear_provider_caches();

    std::size_t listing_cache_size() const;
    ProviderRegistry& registry();

private:
    struct CachedListing {
        ProviderListing listing;
        std::chrono::steady_clock::time_point stored;
        std::chrono::seconds ttl;
    };
    struct HealthRecord {
        bool online { false };
        std::optional<std::string> detail;
        std::optional<std::uint64_t> backend_count;
        std::chrono::steady_clock::time_point stored;
    };
    struct CatalogueRecord {
        std::vector<BackendInfo> backends;
        std::chrono::steady_clock::time_point stored;
    };

    std::chrono::steady_clock::time_point now() const { return m_options.clock(); }
    bool fresh(std::chrono::steady_clock::time_point stored, std::chrono::seconds ttl) const;
    bool registry_serves(std::string const& backend);
    // Asks the gateway's `endpoint` about the URI while it is online (read turns its answer into T); the
    // registry answers when the gateway is offline, or when it failed and the registry serves the backend.
    template<class T, class Read, class Fallback>
    Result<T> gateway_or_registry(std::string const& backend, std::string const& text,
        std::string const& endpoint, unsigned seconds, Read read, Fallback fallback);
    Result<ProviderStatResult> registry_stat(std::string const& text);
    Result<GatewayResolveResult> registry_resolve(std::string const& text);
    std::optional<ProviderListing> listing_cache_get(std::string const& key);
    void listing_cache_put(std::string const& key, ProviderListing const& listing);
    Result<ProviderListing> preload_backend_listing(std::string const& text);
    std::optional<GatewayDownloadWire> rclone_download(std::string const& text);

    ServiceOptions m_options;

    mutable std::mutex m_override_mutex; // Guards m_override.
    std::optional<std::string> m_override;

    std::mutex m_health_mutex; // Guards m_health.
    std::optional<HealthRecord> m_health;

    std::mutex m_catalogue_mutex; // Guards m_catalogue.
    std::optional<CatalogueRecord> m_catalogue;

    mutable std::mutex m_listing_mutex; // Guards m_listings.
    std::map<std::string, CachedListing> m_listings;

    std::once_flag m_registry_once;
    std::unique_ptr<ProviderRegistry> m_registry;
};

} // namespace qf::providers
