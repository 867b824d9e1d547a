#pragma once

// The process-wide discovery state (engine, backup-mode flag) and the five discovery commands.

#include "common/json.h"
#include "common/result.h"
#include "discovery/engines.h"
#include "discovery/host.h"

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

// The process-wide state (the engine over the host's search, the host's path rules and the fallback flag)
// is made by the first call; the functions below need it made.
void init_discovery_state(DiscoveryHost const& host);
DiscoveryEngine const& discovery_engine();
void set_fallback_enabled(bool enabled);

DiscoveryStatus discovery_status_snapshot();
Json discovery_status_json(DiscoveryStatus const& status);
std::optional<std::uint64_t> discovery_estimate_count();
Result<DiscoverySearchResult> discovery_search(std::string const& query, SearchOptions const& options);
Json discovery_search_json(DiscoverySearchResult const& result);

// Stores the list, saves it as "core.discoveryBlacklist" through the settings store (which reloads it).
Result<DiscoveryStatus> discovery_set_blacklist(std::vector<std::string> const& paths);

// Decodes the `options` argument of discovery_search (absent or null: the defaults).
Result<SearchOptions> parse_search_options(Json const& options);

} // namespace qf::discovery
