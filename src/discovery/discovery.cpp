/*
 * Answers discovery requests from one search engine, chosen once per Discovery, and drops excluded
 * paths from its hits. Status, count, search, the fallback flag and a new exclusion list all pass
 * through make_engine first, so the saved list is loaded before they act. The search decides what
 * to do from the active_engine text of a fresh status snapshot, which makes those strings a
 * contract between the two methods. The free functions at the edges turn results into JSON and
 * check incoming search options.
 */
#include "discovery/discovery.h"

#include "common/json_full.h"
#include "ipc/args.h"
#include "settings/settings_store.h"

#include <limits>

namespace qf::discovery {

namespace {

// Kinds other than Spotlight are reported as "everything". The search compares against both words,
// so they must change together.
char const* active_engine_name(DiscoveryEngineKind kind)
{
    return kind == DiscoveryEngineKind::Spotlight ? "spotlight" : "everything";
}

} // namespace

Discovery::Discovery(DiscoveryHost const& host)
    : m_host(host)
{
}

// Concurrent first callers wait here until the engine is set, so engine() can dereference the
// pointer afterwards. If the choice throws, the flag stays unset and the next call tries again.
void Discovery::make_engine()
{
    std::call_once(m_engine_made, [this] {
        // The saved exclusion list is read once when the engine is chosen: the first discovery command
        // sees it.
        m_blacklist.load(m_host.rules, m_host.settings);
        m_engine = choose_discovery_engine(m_host.search);
    });
}

DiscoveryEngine const& Discovery::engine()
{
    make_engine();
    return *m_engine;
}

void Discovery::set_fallback_enabled(bool enabled)
{
    make_engine();
    m_fallback_enabled = enabled;
}

void Discovery::load_blacklist() { m_blacklist.load(m_host.rules, m_host.settings); }

// Takes the fallback flag and the exclusion list once each, so a caller works with one copy even
// when another thread changes them meanwhile.
DiscoveryStatus Discovery::status_snapshot()
{
    auto const& engine = this->engine();
    auto engine_status = engine.status();
    std::string name = engine_display_name(engine.kind());
    DiscoveryStatus status;
    status.fallback_enabled = m_fallback_enabled;
    status.blacklist = m_blacklist.current();
    if (engine_status.available) {
        // Set for whichever engine answers, the platform engine too; active_engine tells which one
        // it is.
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

// Gives no value when the engine is unavailable or is the platform engine, and also when the query
// fails; an error is not passed on.
std::optional<std::uint64_t> Discovery::estimate_count()
{
    auto const& engine = this->engine();
    if (!engine.status().available)
        return std::nullopt;
    if (engine.kind() == DiscoveryEngineKind::Spotlight)
        return std::nullopt;
    // One row is enough, as only the page's total_count is read.
    auto page = engine.query("", 1, 0);
    if (!page)
        return std::nullopt;
    return page->total_count;
}

Result<DiscoverySearchResult> Discovery::search(std::string const& query, SearchOptions const& options)
{
    auto status = status_snapshot();
    DiscoverySearchResult result;
    result.query = query;
    if (status.active_engine == "everything" || status.active_engine == "spotlight") {
        auto const& engine = this->engine();
        // Asks for more rows than wanted because the exclusion filter removes some afterwards. A
        // limit of 100 asks for 300; a limit of 500 would ask for 1500 and is capped at 1000.
        std::uint32_t asked = std::min<std::uint32_t>(3 * options.limit, 1000);
        auto page = QF_TRY(engine.query(query, asked, options.offset));
        auto hits = filter_hits_by_blacklist(m_host.rules, std::move(page.hits), status.blacklist);
        if (hits.size() > options.limit)
            hits.resize(options.limit);
        result.engine = active_engine_name(engine.kind());
        // The engine's own total, counted before the exclusion filter, so it can be larger than
        // the number of hits left.
        result.total_count = page.total_count;
        result.offset = page.offset;
        result.hits = std::move(hits);
        return result;
    }
    // The fallback has no index to look in: it succeeds with no hits and a total of 0, so the
    // caller sees an empty result and not an error.
    if (status.active_engine == "fallback") {
        result.engine = "fallback";
        result.offset = options.offset;
        return result;
    }
    return Error { std::string("Discovery unavailable: ") + engine_display_name(engine().kind())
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

Result<DiscoveryStatus> Discovery::set_blacklist(std::vector<std::string> const& paths)
{
    // Comes before the new list is set, so the one-time load cannot run later and put the
    // previously saved list over it.
    make_engine();
    auto stored = m_blacklist.set(m_host.rules, paths);
    settings::SettingsValues patch;
    patch["core.discoveryBlacklist"] = Json(stored);
    // The store saves the document; the list is then read back from it as after any saved change.
    QF_TRY(m_host.settings.apply_patch(std::move(patch)));
    load_blacklist();
    return status_snapshot();
}

namespace {

Result<std::uint32_t> option_u32(Json const& value)
{
    // The unsigned test comes first, so the signed read is reached only by values not stored as
    // unsigned. -1 and 1.5 end as type mismatches, while 5000000000 passes here and fails the
    // range check below.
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
    // A null limit keeps the default of 100, whereas a null offset is a type mismatch.
    if (auto it = options.find("limit"); it != options.end() && !it->is_null()) {
        auto limit = QF_TRY(option_u32(*it));
        // Keeps the limit within 1 to 1000: 0 becomes 1 and 5000 becomes 1000. The tripled row
        // count in the search relies on this bound to stay within 32 bits.
        out.limit = limit == 0 ? 1 : std::min<std::uint32_t>(limit, 1000);
    }
    return out;
}

} // namespace qf::discovery
