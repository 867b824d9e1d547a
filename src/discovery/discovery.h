#pragma once

// The discovery state (engine, exclusion list, backup-mode flag) behind the five discovery commands.

#include "common/json.h"
#include "common/result.h"
#include "discovery/blacklist.h"
#include "discovery/engines.h"
#include "discovery/host.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qf::discovery {

struct DiscoveryStatus {
    bool everything_available { false };
    bool fallback_enabled { false };
    std::string active_engine; // "everything", "spotlight", "fallback", "unavailable"
    bool degraded { false };
    std::string detail;
    std::string index_state; // "ready", "degraded", "unavailable"
    std::vector<std::string> blacklist;
};

struct SearchOptions {
    std::uint32_t limit { 100 };
    std::uint32_t offset { 0 };
};

struct DiscoverySearchResult {
    std::string query;
    std::string engine;
    std::uint64_t total_count { 0 };
    std::uint64_t offset { 0 };
    std::vector<DiscoveryHit> hits;
};

// The state over the host's search and path rules (which outlive it). The engine is chosen, and the saved
// exclusion list read, by the first call that needs them: the first discovery command sees the list as
// saved then. Every member may be called from any thread.
class Discovery {
public:
    explicit Discovery(DiscoveryHost const& host);

    DiscoveryEngine const& engine();
    void set_fallback_enabled(bool enabled);

    DiscoveryStatus status_snapshot();
    std::optional<std::uint64_t> estimate_count();
    Result<DiscoverySearchResult> search(std::string const& query, SearchOptions const& options);

    // Stores the list and saves it as "core.discoveryBlacklist" through the settings store.
    Result<DiscoveryStatus> set_blacklist(std::vector<std::string> const& paths);
    // Reads the list again from the saved setting (a failure leaves it as it was).
    void load_blacklist();
    // The list as it stands, without choosing the engine.
    std::vector<std::string> blacklist() const { return m_blacklist.current(); }

private:
    void make_engine();

    DiscoveryHost m_host;
    std::once_flag m_engine_made;
    std::unique_ptr<DiscoveryEngine> m_engine; // set once under m_engine_made
    DiscoveryBlacklist m_blacklist;
    std::atomic<bool> m_fallback_enabled { false };
};

Json discovery_status_json(DiscoveryStatus const& status);
Json discovery_search_json(DiscoverySearchResult const& result);

// Decodes the `options` argument of discovery_search (absent or null: the defaults).
Result<SearchOptions> parse_search_options(Json const& options);

} // namespace qf::discovery
