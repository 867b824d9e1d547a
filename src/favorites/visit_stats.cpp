/*
 * Keeps a JSON list of opened paths with their counts and last times, and picks the quick-access
 * list from it. The functions that change the store take its lock, load the document, edit it in
 * memory and save the whole of it before they return, so a failed save gives an error and not the
 * new document. load_visit_stats and save_visit_stats take no lock themselves, which lets them run
 * inside those locked sections. Ranking works on its own copy of the records and writes nothing.
 */
#include "favorites/visit_stats.h"

#include "common/json_full.h"
#include "common/json_store.h"
#include "common/strict_json.h"
#include "favorites/store_io.h"
#include "folder_view/path_key.h"

#include <algorithm>
#include <limits>

namespace qf::favorites {

namespace fs = std::filesystem;

fs::path visit_stats_file(fs::path const& config_dir) { return config_dir / "visit-stats.json"; }

namespace {

constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();
constexpr double DAY_MS = 86'400'000.0;

// One bad record refuses the whole text, so a damaged store shows up as an error and not as a
// shorter list that the next save would make permanent.
Result<VisitStatsDocument> parse_visits(std::string_view text)
{
    auto root = QF_TRY(read_json_tree(text));
    NodeReader read(NodeReader::Positions::Include);
    QF_TRY_VOID(read.object(root, "struct VisitStatsDocument"));
    auto const* list = root.find("visits");
    if (!list)
        return read.missing(root, "visits");
    QF_TRY_VOID(read.array(*list));
    VisitStatsDocument document;
    for (auto const& node : list->elements) {
        QF_TRY_VOID(read.object(node, "struct VisitItem"));
        char const* keys[] = { "path", "openCount", "lastOpenedAt", "isDir" };
        // All four keys are looked up before a value is read, so the dereferenced finds below
        // cannot be null.
        for (auto const* key : keys) {
            if (!node.find(key))
                return read.missing(node, key);
        }
        VisitItem item;
        item.path = QF_TRY(read.string(*node.find("path")));
        item.open_count = QF_TRY(read.unsigned_integer(*node.find("openCount"), U64_MAX, "u64"));
        item.last_opened_at = QF_TRY(read.unsigned_integer(*node.find("lastOpenedAt"), U64_MAX, "u64"));
        item.is_dir = QF_TRY(read.boolean(*node.find("isDir")));
        document.visits.push_back(std::move(item));
    }
    return document;
}

// Only the stored side is normalized here; callers normalize the path they look for once, before
// the search. A record stored in another spelling can still match this way.
bool same_path(platform::PathRules const& paths, std::string const& stored, std::string const& normalized)
{
    return folder_view::same_place(folder_view::normalize_path(paths, stored), normalized);
}

} // namespace

Result<void> save_visit_stats(fs::path const& config_dir, std::vector<VisitItem> const& visits)
{
    Json list = Json::array();
    for (auto const& item : visits)
        list.push_back(Json { { "path", item.path }, { "openCount", item.open_count },
            { "lastOpenedAt", item.last_opened_at }, { "isDir", item.is_dir } });
    Json root = Json::object();
    root["visits"] = std::move(list);
    // The strict handler throws on a path that is not UTF-8, so one such path fails the whole save
    // and the old file stays.
    return detail::write_store_text(visit_stats_file(config_dir), "visit-stats",
        [&] { return root.dump(2, ' ', false, Json::error_handler_t::strict); });
}

Result<VisitStatsDocument> load_visit_stats(fs::path const& config_dir)
{
    // The empty store is written by the function that takes no lock, because the caller already
    // holds it.
    return detail::load_store<VisitStatsDocument>(visit_stats_file(config_dir), "visit-stats", parse_visits,
        [&] { return save_visit_stats(config_dir, {}); });
}

Result<VisitStatsDocument> get_visit_stats(fs::path const& config_dir)
{
    return with_store_lock(visit_stats_file(config_dir), [&] { return load_visit_stats(config_dir); });
}

Result<RecordOutcome> record_visit(platform::PathRules const& paths, fs::path const& config_dir,
    std::string_view path, bool is_dir, std::uint64_t now)
{
    // Load, change and save share one lock, so two visits recorded at the same time cannot
    // overwrite each other's count.
    return with_store_lock(visit_stats_file(config_dir), [&]() -> Result<RecordOutcome> {
        auto document = QF_TRY(load_visit_stats(config_dir));
        auto normalized = folder_view::normalize_path(paths, path);
        if (normalized.empty())
            return Error { "Path is empty" };
        auto& visits = document.visits;
        auto found = std::find_if(visits.begin(), visits.end(),
            [&](VisitItem const& item) { return same_path(paths, item.path, normalized); });
        // Copied out of the record because the sort below moves records, after which `found` could
        // point at another one.
        std::uint64_t count = 1;
        if (found != visits.end()) {
            // At the top value the count stays put instead of wrapping to 0.
            if (found->open_count < U64_MAX)
                ++found->open_count;
            found->last_opened_at = now;
            found->is_dir = is_dir;
            count = found->open_count;
        } else {
            // A new record stores the normalized path, while a found one keeps the spelling it
            // had.
            visits.push_back(VisitItem { normalized, 1, now, is_dir });
        }
        // Below the limit the list keeps its order. With 201 records the one with the oldest time
        // is dropped; among equal times the stable sort drops the one that stood last.
        if (visits.size() > MAX_VISITS) {
            std::stable_sort(visits.begin(), visits.end(),
                [](VisitItem const& a, VisitItem const& b) { return a.last_opened_at > b.last_opened_at; });
            visits.resize(MAX_VISITS);
        }
        QF_TRY_VOID(save_visit_stats(config_dir, visits));
        return RecordOutcome { std::move(document), std::move(normalized), count };
    });
}

Result<VisitStatsDocument> remove_visit(
    platform::PathRules const& paths, fs::path const& config_dir, std::string_view path)
{
    return with_store_lock(visit_stats_file(config_dir), [&]() -> Result<VisitStatsDocument> {
        auto document = QF_TRY(load_visit_stats(config_dir));
        auto normalized = folder_view::normalize_path(paths, path);
        // An empty path removes nothing, yet the document is still saved and returned. Otherwise
        // every matching record goes, so duplicates in different spellings leave together.
        if (!normalized.empty())
            std::erase_if(document.visits,
                [&](VisitItem const& item) { return same_path(paths, item.path, normalized); });
        QF_TRY_VOID(save_visit_stats(config_dir, document.visits));
        return document;
    });
}

Result<VisitStatsDocument> clear_visit_stats(fs::path const& config_dir)
{
    return with_store_lock(visit_stats_file(config_dir), [&]() -> Result<VisitStatsDocument> {
        // The loaded records are not used; the load is here for its error, so that a store that
        // cannot be read or parsed is not overwritten with an empty one.
        QF_TRY(load_visit_stats(config_dir));
        QF_TRY_VOID(save_visit_stats(config_dir, {}));
        return VisitStatsDocument {};
    });
}

std::vector<VisitItem> rank_quick_access(std::vector<VisitItem> visits, std::uint64_t now)
{
    auto score = [now](VisitItem const& item) {
        // A visit time later than `now` counts as age 0, since the unsigned subtraction would wrap
        // to an enormous age.
        double age = item.last_opened_at < now ? static_cast<double>(now - item.last_opened_at) : 0.0;
        // A record opened 5 times, last 15 days ago, has 1 - 15/30 = 0.5, a bonus of 5 and a score
        // of 10. One opened 9 times, last 40 days ago, is held at a bonus of 0 and scores 9, so it
        // ranks below.
        double recency = std::min(1.0, std::max(0.0, 1.0 - age / DAY_MS / 30.0)) * 10.0;
        return static_cast<double>(item.open_count) + recency;
    };
    std::vector<std::pair<double, VisitItem>> scored;
    scored.reserve(visits.size());
    // std::move is only a cast here and the item is moved from inside emplace_back, after
    // score(item) has already returned.
    for (auto& item : visits)
        scored.emplace_back(score(item), std::move(item));
    std::stable_sort(scored.begin(), scored.end(), [](auto const& a, auto const& b) {
        if (a.first != b.first)
            return a.first > b.first;
        if (a.second.last_opened_at != b.second.last_opened_at)
            return a.second.last_opened_at > b.second.last_opened_at;
        return a.second.path < b.second.path;
    });
    std::vector<VisitItem> out;
    for (size_t i = 0; i < scored.size() && i < QUICK_ACCESS_SIZE; ++i)
        out.push_back(std::move(scored[i].second));
    return out;
}

Result<std::vector<VisitItem>> quick_access(fs::path const& config_dir, std::uint64_t now)
{
    auto document = QF_TRY(get_visit_stats(config_dir));
    return rank_quick_access(std::move(document.visits), now);
}

} // namespace qf::favorites
