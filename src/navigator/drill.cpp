#include "navigator/drill.h"

#include "common/json_full.h"
#include "common/perf_log.h"
#include "common/text.h"
#include "ipc/answers.h"
#include "navigator/host.h"
#include "navigator/path_guard.h"
#include "navigator/timing.h"
#include "navigator/walker.h"

#include <algorithm>
#include <unordered_set>

namespace qf::navigator {

std::pair<std::uint64_t, std::uint64_t> drill_limits(std::optional<std::uint64_t> limit)
{
    std::uint64_t entries = (!limit || *limit == 0) ? DRILL_DEFAULT_LIMIT : std::min(*limit, DRILL_MAX_LIMIT);
    return { entries, std::max(entries * 2, DRILL_MIN_VISIT_BUDGET) };
}

bool cmp_drill_entries(DrillEntry const& a, DrillEntry const& b) { return cmp_dir_entries(a.entry, b.entry); }

namespace {

// The entry's components below the root joined by backslashes; the file name when it lies elsewhere.
std::string relative_text(std::filesystem::path const& root, std::filesystem::path const& entry)
{
    auto r = root.begin();
    auto e = entry.begin();
    for (; r != root.end(); ++r, ++e) {
        if (r->empty())
            continue; // a trailing separator of the root
        if (e == entry.end() || *r != *e)
            return to_valid_utf8(path_to_utf8(entry.filename()));
    }
    std::string out;
    for (; e != entry.end(); ++e) {
        if (e->empty())
            continue;
        if (!out.empty())
            out += '\\';
        out += to_valid_utf8(path_to_utf8(*e));
    }
    return out;
}

Result<DrillListResult> drill(
    std::string const& path, std::uint32_t depth, bool show_hidden, std::optional<std::uint64_t> limit)
{
    auto [entry_limit, budget] = drill_limits(limit);
    QF_TRY_VOID(ensure_native_path(path));
    auto trimmed = std::string(trim_unicode_space(path));
    auto root = path_from_utf8(trimmed);
    auto meta = read_meta(root, true);
    if (!meta || !meta->is_dir)
        return Error { "Path is not a directory: " + path };
    DrillListResult result;
    result.path = normalize_path(to_valid_utf8(trimmed));
    if (depth == 0)
        return result;
    unsigned const levels = std::min<unsigned>(depth, DRILL_MAX_DEPTH);
    WalkOptions options;
    options.skip_hidden = !show_hidden;
    options.max_depth = levels + 1;
    Walker walker(root, options);
    WalkItem item;
    std::unordered_set<std::string> folders;
    bool stopped = false;
    while (walker.next(item)) {
        if (result.visited + 1 > budget) {
            result.visited = budget + 1;
            result.truncated = true;
            stopped = true;
            break;
        }
        ++result.visited;
        if (item.is_error || !item.meta)
            continue;
        NavEntry entry;
        fill_from_meta(entry, *item.meta);
        if (entry.kind == "dir" && item.depth == levels + 1)
            continue;
        entry.name = to_valid_utf8(item.name);
        entry.path = normalize_path(to_valid_utf8(path_to_utf8(item.path)));
        if (entry.kind == "dir")
            folders.insert(*entry.path);
        if (entry.is_link || has_lnk_suffix(item.name)) {
            if (auto info = resolve_link_target(item.path))
                entry.link_target = info->target;
        }
        result.entries.push_back({ std::move(entry), relative_text(root, item.path), item.depth - 1 });
        if (result.entries.size() >= entry_limit) {
            result.truncated = true;
            result.limit_reached = true;
            stopped = true;
            break;
        }
    }
    (void)stopped;
    std::stable_sort(result.entries.begin(), result.entries.end(), cmp_drill_entries);
    for (auto const& e : result.entries) {
        if (e.entry.kind == "dir")
            ++result.dir_count;
    }
    result.file_count = result.entries.size() - result.dir_count;
    result.source_dir_count = folders.size();
    return result;
}

} // namespace

Result<DrillListResult> drill_list_worker(
    std::string const& path, std::uint32_t depth, bool show_hidden, std::optional<std::uint64_t> limit)
{
    Stopwatch clock;
    auto result = drill(path, depth, show_hidden, limit);
    if (perf_log_enabled()) {
        if (result)
            perf_log("QFD_PERF navigator_drill_list n=" + std::to_string(result->entries.size()) + " "
                + clock.text() + " depth=" + std::to_string(depth) + " path=" + path);
        else
            perf_log("QFD_PERF navigator_drill_list ERR " + clock.text() + " depth=" + std::to_string(depth)
                + " path=" + path + " err=" + result.error().message);
    }
    return result;
}

Json drill_list_json(DrillListResult const& r)
{
    Json entries = Json::array();
    for (auto const& e : r.entries) {
        Json out = Json::object();
        out["name"] = e.entry.name;
        out["path"] = e.entry.path ? Json(*e.entry.path) : Json("");
        out["kind"] = e.entry.kind;
        out["isLink"] = e.entry.is_link;
        out["linkTarget"] = ipc::optional_json(e.entry.link_target);
        out["size"] = e.entry.size;
        out["modifiedMs"] = ipc::optional_json(e.entry.modified_ms);
        out["relativePath"] = e.relative_path;
        out["depth"] = e.depth;
        entries.push_back(std::move(out));
    }
    Json out = Json::object();
    out["path"] = r.path;
    out["entries"] = std::move(entries);
    out["dirCount"] = r.dir_count;
    out["fileCount"] = r.file_count;
    out["sourceDirCount"] = r.source_dir_count;
    out["truncated"] = r.truncated;
    out["limitReached"] = r.limit_reached;
    out["visited"] = r.visited;
    return out;
}

} // namespace qf::navigator
