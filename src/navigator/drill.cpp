/*
 * Lists a folder and its subfolders level by level into compact rows, then turns the rows into
 * entry records or straight into JSON text. Rows point by index or offset to their folder, name
 * and extra in the result, so those lists must keep their order while rows are read. Both outputs
 * rebuild a row's paths through one helper, which keeps the spelling the same. Sorting comes after
 * the walk, so the limit and the visit budget choose entries in walk order, not in answer order.
 */
#include "navigator/drill.h"

#include "common/json_text.h"
#include "common/perf_log.h"
#include "common/text.h"
#include "navigator/detail/listing_order.h"
#include "navigator/detail/listing_text.h"
#include "navigator/host.h"
#include "navigator/timing.h"
#include "navigator/walker.h"
#include "platform/platform_adapter.h"

#include <algorithm>
#include <unordered_set>

namespace qf::navigator {

// No limit and 0 both mean the default, and the budget is twice the entry limit but at least
// DRILL_MIN_VISIT_BUDGET. No limit gives 2000 entries and 20000 visits, 15000 gives 15000 and
// 30000, and 50000 is cut to 20000 and 40000.
std::pair<std::uint64_t, std::uint64_t> drill_limits(std::optional<std::uint64_t> limit)
{
    std::uint64_t entries = (!limit || *limit == 0) ? DRILL_DEFAULT_LIMIT : std::min(*limit, DRILL_MAX_LIMIT);
    return { entries, std::max(entries * 2, DRILL_MIN_VISIT_BUDGET) };
}

namespace {

// The path and the relative path of a row, made as the walk made them. The texts are written into the
// caller's buffers, which keep their memory from row to row.
struct RowTexts {
    std::string path;
    std::string relative;
    std::string joined; // the folder and the name before normalising
};

void fill_row_texts(
    platform::PathRules const& rules, DrillListResult const& result, DrillRow const& row, RowTexts& texts)
{
    auto const& folder = result.folders[row.folder];
    auto const* extra = row.extra == DrillRow::NO_EXTRA ? nullptr : &result.extras[row.extra];
    auto const name = result.name(row);
    // The path is built from the name's own bytes, while the relative path below uses the valid
    // UTF-8 name.
    std::string_view const raw = extra && extra->raw_name ? std::string_view(*extra->raw_name) : name;
    // The folder joined with the name as the walk joins them: one separator between them.
    auto const& folder_text = folder.path.native();
    texts.joined.assign(folder_text);
    if (texts.joined.empty() || texts.joined.back() != '/')
        texts.joined += '/';
    texts.joined += raw;
    // The whole text is tested, not just the name, since a folder above may also hold bytes that
    // are not UTF-8.
    if (is_valid_utf8(texts.joined))
        texts.path = rules.normalize_path(texts.joined);
    else
        texts.path = rules.normalize_path(to_valid_utf8(texts.joined));
    texts.relative.assign(folder.relative);
    if (!texts.relative.empty())
        texts.relative += rules.path_separator();
    texts.relative += name;
}

Result<DrillListResult> drill(NavigatorHost const& host, std::string const& path, std::uint32_t depth,
    bool show_hidden, std::optional<std::uint64_t> limit)
{
    auto [entry_limit, budget] = drill_limits(limit);
    auto [root, normalized] = QF_TRY(walk_root(host, path));
    DrillListResult result;
    result.path = std::move(normalized);
    // Comes after walk_root, so a path it refuses is still an error at depth 0; otherwise the
    // answer has the path and no rows.
    if (depth == 0)
        return result;
    unsigned const levels = std::min<unsigned>(depth, DRILL_MAX_DEPTH);
    WalkOptions options;
    options.skip_hidden = show_hidden ? nullptr : &host.files;
    options.mark_hidden = show_hidden ? &host.files : nullptr;
    // Each walker is for one folder's entries; going deeper is done by the queue below, which
    // keeps the levels in order.
    options.max_depth = 1;
    options.lazy_paths = true;
    char const separator = host.rules.path_separator();
    // Normalised paths of the subfolders listed, kept just to count the distinct ones for
    // source_dir_count.
    std::unordered_set<std::string> folders;
    // Level by level: the folder's own entries first, then those of its subfolders, then the level below,
    // so a limit cuts the deepest entries and never the folder's own. The folders list doubles as the queue.
    result.folders.push_back({ root, {} });
    // Runs parallel to result.folders: each folder pushed there needs its level pushed here.
    std::vector<std::uint8_t> level_of { 0 };
    // Reserved for the whole limit (at most 20,000 rows): only the rows written touch the memory, and the
    // list is never moved while it grows.
    result.rows.reserve(static_cast<size_t>(entry_limit));
    bool stopped = false;
    for (size_t next = 0; next < result.folders.size() && !stopped; ++next) {
        auto const level = level_of[next];
        Walker walker(result.folders[next].path, options);
        WalkItem item;
        while (walker.next(item)) {
            // The entry past the budget is counted but not listed: with a budget of 20000 the walk
            // stops at entry 20001 and visited says 20001. limit_reached stays false, which tells
            // this stop from the one at the entry limit.
            if (result.visited + 1 > budget) {
                result.visited = budget + 1;
                result.truncated = true;
                stopped = true;
                break;
            }
            // Counted before the checks, so entries without metadata use up the budget too.
            ++result.visited;
            if (item.is_error || !item.meta)
                continue;
            DrillRow row;
            detail::set_row_meta(row, *item.meta);
            bool const is_dir = row.is_dir;
            // Folders at the last level are neither listed nor entered, files there are listed.
            // With depth 1, the root's subfolders are rows of depth 0 and their files rows of
            // depth 1, but folders inside them are dropped.
            if (is_dir && level + 1u == levels + 1u)
                continue;
            row.depth = level;
            row.folder = static_cast<std::uint32_t>(next);
            row.is_hidden = item.hidden;
            DrillExtra extra;
            // Taken before the name is appended, and kept as an offset because the growing text
            // may move. After a.txt, the name b gets offset 5 and size 1.
            row.name_at = result.names.size();
            if (is_valid_utf8(item.name)) {
                result.names += item.name;
            } else {
                result.names += to_valid_utf8(item.name);
                extra.raw_name = item.name;
            }
            row.name_size = static_cast<std::uint32_t>(result.names.size() - row.name_at);
            if (is_dir) {
                auto dir_path = walker.path_of(item);
                folders.insert(host.normalize_path(to_valid_utf8(path_to_utf8(dir_path))));
                // This reference and the name's view stay good because the new folder is built in
                // full before push_back can move the list, and nothing is added to the names in
                // between.
                auto const& parent = result.folders[next].relative;
                auto name = result.name(row);
                result.folders.push_back({ std::move(dir_path),
                    parent.empty() ? std::string(name) : parent + separator + std::string(name) });
                level_of.push_back(static_cast<std::uint8_t>(level + 1));
            }
            // The suffix test spares ordinary files the opening and reading that resolving a
            // shortcut takes.
            if (row.is_link || has_lnk_suffix(item.name)) {
                if (auto info = resolve_link_target(walker.path_of(item)); info && info->target) {
                    extra.link_target = std::move(info->target);
                    extra.link_target_kind = std::move(info->target_kind);
                    extra.link_target_size = info->target_size;
                    extra.link_target_error = std::move(info->target_error);
                }
            }
            if (extra.raw_name || extra.link_target) {
                row.extra = static_cast<std::uint32_t>(result.extras.size());
                result.extras.push_back(std::move(extra));
            }
            if (row.is_dir)
                ++result.dir_count;
            result.rows.push_back(std::move(row));
            // Tested after the row is added, so a listing of exactly entry_limit rows sets both
            // flags without looking for a further entry.
            if (result.rows.size() >= entry_limit) {
                result.truncated = true;
                result.limit_reached = true;
                stopped = true;
                break;
            }
        }
    }
    auto order = detail::listing_order(
        result.rows.size(), [&](size_t i) { return result.name(result.rows[i]); },
        [&](size_t i) { return result.rows[i].is_dir; });
    // Rows can be moved freely, since they refer to their folder, name and extra by position in
    // lists that are not reordered.
    detail::apply_listing_order(result.rows, order);
    result.file_count = result.rows.size() - result.dir_count;
    result.source_dir_count = folders.size();
    return result;
}

} // namespace

Result<DrillListResult> drill_list_worker(NavigatorHost const& host, std::string const& path,
    std::uint32_t depth, bool show_hidden, std::optional<std::uint64_t> limit)
{
    Stopwatch clock;
    auto result = drill(host, path, depth, show_hidden, limit);
    if (perf_log_enabled()) {
        if (result)
            perf_log("QFD_PERF navigator_drill_list n=" + std::to_string(result->rows.size()) + " "
                + clock.text() + " depth=" + std::to_string(depth) + " path=" + path);
        else
            perf_log("QFD_PERF navigator_drill_list ERR " + clock.text() + " depth=" + std::to_string(depth)
                + " path=" + path + " err=" + result.error().message);
    }
    return result;
}

std::vector<DrillEntry> DrillListResult::entries(platform::PathRules const& rules) const
{
    std::vector<DrillEntry> out;
    out.reserve(rows.size());
    RowTexts texts;
    for (auto const& row : rows) {
        fill_row_texts(rules, *this, row, texts);
        auto& e = out.emplace_back();
        e.entry.name = std::string(name(row));
        e.entry.path = texts.path;
        e.entry.kind = row.is_dir ? "dir" : "file";
        e.entry.is_link = row.is_link;
        if (row.extra != DrillRow::NO_EXTRA) {
            auto const& extra = extras[row.extra];
            e.entry.link_target = extra.link_target;
            e.entry.link_target_kind = extra.link_target_kind;
            e.entry.link_target_size = extra.link_target_size;
            e.entry.link_target_error = extra.link_target_error;
        }
        e.entry.size = row.size;
        // Left unset without a time, so that a missing time is not taken for 0.
        if (row.has_modified)
            e.entry.modified_ms = row.modified_ms;
        e.entry.hidden = row.is_hidden;
        e.relative_path = texts.relative;
        e.depth = row.depth;
    }
    return out;
}

std::vector<std::uint8_t> drill_list_text(platform::PathRules const& rules, DrillListResult&& r)
{
    // From the rows, their folders and their extras, so the text is never moved while it grows.
    size_t estimate = 256 + 2 * r.path.size();
    for (auto const& row : r.rows) {
        auto const& folder = r.folders[row.folder];
        // The name counts three times as it appears in name, path and relativePath. A 10-byte name
        // in a folder path of 30 bytes with a relative path of 5 adds 160 + 30 + 30 + 5 = 225.
        estimate += 160 + 3 * row.name_size + folder.path.native().size() + folder.relative.size();
    }
    for (auto const& extra : r.extras)
        estimate += 2 * (extra.link_target ? extra.link_target->size() : 0) + (extra.link_target ? 64 : 0)
            + (extra.raw_name ? 4 * extra.raw_name->size() : 0);
    // One set of buffers serves all rows, so write_row must run for one row at a time.
    RowTexts texts;
    auto write_row = [&](size_t i, JsonPieceBuffer& row_text) {
        auto const& row = r.rows[i];
        fill_row_texts(rules, r, row, texts);
        auto const* extra = row.extra == DrillRow::NO_EXTRA ? nullptr : &r.extras[row.extra];
        row_text.literal("{\"name\":");
        row_text.string(r.name(row));
        row_text.literal(",\"path\":");
        row_text.string(texts.path);
        row_text.literal(",\"kind\":");
        row_text.string(row.is_dir ? "dir" : "file");
        if (row.is_link)
            row_text.literal(",\"isLink\":true");
        else
            row_text.literal(",\"isLink\":false");
        row_text.literal(",\"linkTarget\":");
        if (extra && extra->link_target) {
            row_text.string(*extra->link_target);
            detail::write_link_target_details(row_text, *extra);
        } else {
            row_text.literal("null");
        }
        row_text.literal(",\"size\":");
        row_text.number(row.size);
        row_text.literal(",\"modifiedMs\":");
        row_text.number_or_null(row.has_modified, row.modified_ms);
        row_text.literal(",\"relativePath\":");
        row_text.string(texts.relative);
        row_text.literal(",\"depth\":");
        row_text.number(row.depth);
        if (row.is_hidden)
            row_text.literal(",\"hidden\":true");
        row_text.literal("}");
    };
    return detail::listing_text(estimate, r.path, r.rows.size(), write_row,
        { { "dirCount", r.dir_count }, { "fileCount", r.file_count },
            { "sourceDirCount", r.source_dir_count }, { "truncated", r.truncated, true },
            { "limitReached", r.limit_reached, true }, { "visited", r.visited } });
}

} // namespace qf::navigator
