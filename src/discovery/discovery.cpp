#include "discovery/discovery.h"

#include "common/json_full.h"
#include "discovery/blacklist.h"
#include "ipc/args.h"
#include "settings/settings_store.h"

#include <atomic>
#include <limits>
#include <memory>
#include <mutex>

namespace qf::discovery {

namespace {

struct DiscoveryState {
    DiscoveryState(std::unique_ptr<DiscoveryEngine> chosen, platform::PathRules const& path_rules)
        : engine(std::move(chosen))
        , rules(path_rules)
    {
    }
    std::unique_ptr<DiscoveryEngine> engine;
    platform::PathRules const& rules;
    std::atomic<bool> fallback_enabled { false };
};

// Made by the first init_discovery_state() over the host's search and path rules given there.
DiscoveryState& state(DiscoveryHost const* host = nullptr)
{
    static DiscoveryState instance = [host] {
        QF_CHECK(host, "discovery state used before init_discovery_state");
        // The saved exclusion list is read once when the state is made: the first discovery command of a
        // process sees it.
        load_discovery_blacklist(host->rules);
        return DiscoveryState { choose_discovery_engine(host->search), host->rules };
    }();
    return instance;
}

char const* active_engine_name(DiscoveryEngineKind kind)
{
    return kind == DiscoveryEngineKind::Spotlight ? "spotlight" : "everything";
}

} // namespace

void init_discovery_state(DiscoveryHost const& host) { (void)state(&host); }

DiscoveryEngine const& discovery_engine() { return *state().engine; }

void set_fallback_enabled(bool enabled) { state().fallback_enabled = enabled; }

DiscoveryStatus discovery_status_snapshot()
{
    auto const& engine = discovery_engine();
    auto engine_status = engine.status();
    std::string name = engine_display_name(engine.kind());
    DiscoveryStatus status;
    status.fallback_enabled = state().fallback_enabled;
    status.blacklist = current_discovery_blacklist();
    if (engine_status.available) {
        status.everything_available = true;
        status.active_engine = active_engine_name(engine.kind());
        status.degraded = false;
        status.detail = engine_status.detail;
        status.index_state = "ready";
    } else if (status.fallback_enabled) {
        status.active_engine = "fallback";
        status.degraded = true;
        status.index_state = "degraded";
        status.detail = name + " unavailable; fallback index stub active (degraded). " + engine_status.detail;
    } else {
        status.active_engine = "unavailable";
        status.degraded = true;
        status.index_state = "unavailable";
        status.detail = name + " unavailable; fallback disabled. " + engine_status.detail;
    }
    return status;
}

Json discovery_status_json(DiscoveryStatus const& s)
{
    Json out = Json::object();
    out["everythingAvailable"] = s.everything_available;
    out["fallbackEnabled"] = s.fallback_enabled;
    out["activeEngine"] = s.active_engine;
    out["degraded"] = s.degraded;
    out["detail"] = s.detail;
    out["indexState"] = s.index_state;
    out["estimatedItemCount"] = nullptr;
    out["blacklist"] = s.blacklist;
    return out;
}

std::optional<std::uint64_t> discovery_estimate_count()
{
    auto const& engine = discovery_engine();
    if (!engine.status().available)
        return std::nullopt;
    if (engine.kind() == DiscoveryEngineKind::Spotlight)
        return std::nullopt;
    auto page = engine.query("", 1, 0);
    if (!page)
        return std::nullopt;
    return page->total_count;
}

Result<DiscoverySearchResult> discovery_search(std::string const& query, SearchOptions const& options)
{
    auto status = discovery_status_snapshot();
    DiscoverySearchResult result;
    result.query = query;
    if (status.active_engine == "everything" || status.active_engine == "spotlight") {
        auto const& engine = discovery_engine();
        std::uint32_t asked = std::min<std::uint32_t>(3 * options.limit, 1000);
        auto page = QF_TRY(engine.query(query, asked, options.offset));
        auto hits = filter_hits_by_blacklist(state().rules, std::move(page.hits), status.blacklist);
        if (hits.size() > options.limit)
            hits.resize(options.limit);
        result.engine = active_engine_name(engine.kind());
        result.total_count = page.total_count;
        result.offset = page.offset;
        result.hits = std::move(hits);
        return result;
    }
    if (status.active_engine == "fallback") {
        result.engine = "fallback";
        result.offset = options.offset;
        return result;
    }
    return Error { std::string("Discovery unavailable: ") + engine_display_name(discovery_engine().kind())
        + " is not running and fallback is disabled" };
}

Json discovery_search_json(DiscoverySearchResult const& r)
{
    Json hits = Json::array();
    for (auto const& hit : r.hits) {
        Json one = Json::object();
        one["name"] = hit.name;
        one["path"] = hit.path;
        one["isDir"] = hit.is_dir;
        hits.push_back(std::move(one));
    }
    Json out = Json::object();
    out["query"] = r.query;
    out["engine"] = r.engine;
    out["totalCount"] = r.total_count;
    out["offset"] = r.offset;
    out["hits"] = std::move(hits);
    return out;
}

Result<DiscoveryStatus> discovery_set_blacklist(std::vector<std::string> const& paths)
{
    auto stored = set_discovery_blacklist(state().rules, paths);
    settings::SettingsValues patch;
    patch["core.discoveryBlacklist"] = Json(stored);
    // The store saves the document and then reloads the list from it through the registered hook.
    QF_TRY(settings::apply_settings_patch(std::move(patch)));
    return discovery_status_snapshot();
}

namespace {

Result<std::uint32_t> option_u32(Json const& value)
{
    if (value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0)) {
        auto n = value.get<std::uint64_t>();
        if (n > std::numeric_limits<std::uint32_t>::max())
            return Error { "invalid value: integer `" + std::to_string(n) + "`, expected u32" };
        return static_cast<std::uint32_t>(n);
    }
    return Error { ipc::type_mismatch(value, "u32") };
}

} // namespace

Result<SearchOptions> parse_search_options(Json const& options)
{
    if (!options.is_object())
        return Error { ipc::type_mismatch(options, "struct DiscoverySearchOptions") };
    SearchOptions out;
    if (auto it = options.find("offset"); it != options.end())
        out.offset = QF_TRY(option_u32(*it));
    if (auto it = options.find("limit"); it != options.end() && !it->is_null()) {
        auto limit = QF_TRY(option_u32(*it));
        out.limit = limit == 0 ? 1 : std::min<std::uint32_t>(limit, 1000);
    }
    return out;
}

} // namespace qf::discovery
