#include "navigator/drill.h"

#include "common/json_text.h"
#include "common/perf_log.h"
#include "common/text.h"
#include "navigator/host.h"
#include "navigator/path_guard.h"
#include "navigator/timing.h"
#include "navigator/walker.h"
#include "platform/paths.h"

#include <algorithm>
#include <unordered_set>

namespace qf::navigator {

std::pair<std::uint64_t, std::uint64_t> drill_limits(std::optional<std::uint64_t> limit)
{
    std::uint64_t entries = (!limit || *limit == 0) ? DRILL_DEFAULT_LIMIT : std::min(*limit, DRILL_MAX_LIMIT);
    return { entries, std::max(entries * 2, DRILL_MIN_VISIT_BUDGET) };
}

namespace {

// Folders first, then names compared as cmp_dir_entries does; equal names keep their walk order.
bool row_before(DrillRow const& a, DrillRow const& b)
{
    if (a.is_dir != b.is_dir)
        return a.is_dir;
    return cmp_names_folded(a.name, b.name) < 0;
}

struct RowTexts {
    std::string path;
    std::string relative;
};

// The path and the relative path of a row, made as the walk made them.
RowTexts row_texts(DrillListResult const& result, DrillRow const& row)
{
    auto const& folder = result.folders[row.folder];
    auto const* extra = row.extra == DrillRow::NO_EXTRA ? nullptr : &result.extras[row.extra];
    std::string const& raw = extra && extra->raw_name ? *extra->raw_name : row.name;
    RowTexts texts;
    // The folder joined with the name as the walk joins them: one separator between them.
    std::string joined = path_to_utf8(folder.path);
    if (joined.empty() || joined.back() != '/')
        joined += '/';
    joined += raw;
    texts.path = normalize_path(to_valid_utf8(joined));
    texts.relative = folder.relative;
    if (!texts.relative.empty())
        texts.relative += '\\';
    texts.relative += row.name;
    return texts;
}

Result<DrillListResult> drill(
    std::string const& path, std::uint32_t depth, bool show_hidden, std::optional<std::uint64_t> limit)
{
    auto [entry_limit, budget] = drill_limits(limit);
    QF_TRY_VOID(ensure_native_path(path));
    auto trimmed = std::string(platform::trim_path_text(path));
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
    options.lazy_paths = true;
    Walker walker(root, options);
    WalkItem item;
    std::unordered_set<std::string> folders;
    // The folder whose children arrive at each depth: the walk enters a folder right after delivering it,
    // so the entries of depth d + 1 that follow a folder of depth d are that folder's.
    result.folders.push_back({ root, {} });
    std::vector<std::uint32_t> folder_at(levels + 2, 0);
    while (walker.next(item)) {
        if (result.visited + 1 > budget) {
            result.visited = budget + 1;
            result.truncated = true;
            break;
        }
        ++result.visited;
        if (item.is_error || !item.meta)
            continue;
        auto const& found = *item.meta;
        bool const is_dir = found.is_dir && !found.is_link;
        if (is_dir && item.depth == levels + 1)
            continue;
        DrillRow row;
        row.is_dir = is_dir;
        row.is_link = found.is_link;
        row.size = (found.is_dir || found.is_link) ? 0 : found.size;
        row.has_modified = found.modified_ms.has_value();
        row.modified_ms = found.modified_ms.value_or(0);
        row.depth = static_cast<std::uint8_t>(item.depth - 1);
        row.folder = folder_at[item.depth];
        DrillExtra extra;
        if (is_valid_utf8(item.name)) {
            row.name = item.name;
        } else {
            row.name = to_valid_utf8(item.name);
            extra.raw_name = item.name;
        }
        if (is_dir) {
            folders.insert(normalize_path(to_valid_utf8(path_to_utf8(item.path))));
            auto const& parent = result.folders[row.folder].relative;
            folder_at[item.depth + 1] = static_cast<std::uint32_t>(result.folders.size());
            result.folders.push_back({ item.path, parent.empty() ? row.name : parent + '\\' + row.name });
        }
        if (row.is_link || has_lnk_suffix(item.name)) {
            if (auto info = resolve_link_target(walker.path_of(item)))
                extra.link_target = std::move(info->target);
        }
        if (extra.raw_name || extra.link_target) {
            row.extra = static_cast<std::uint32_t>(result.extras.size());
            result.extras.push_back(std::move(extra));
        }
        if (row.is_dir)
            ++result.dir_count;
        result.rows.push_back(std::move(row));
        if (result.rows.size() >= entry_limit) {
            result.truncated = true;
            result.limit_reached = true;
            break;
        }
    }
    std::stable_sort(result.rows.begin(), result.rows.end(), row_before);
    result.file_count = result.rows.size() - result.dir_count;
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
            perf_log("QFD_PERF navigator_drill_list n=" + std::to_string(result->rows.size()) + " "
                + clock.text() + " depth=" + std::to_string(depth) + " path=" + path);
        else
            perf_log("QFD_PERF navigator_drill_list ERR " + clock.text() + " depth=" + std::to_string(depth)
                + " path=" + path + " err=" + result.error().message);
    }
    return result;
}

std::vector<DrillEntry> DrillListResult::entries() const
{
    std::vector<DrillEntry> out;
    out.reserve(rows.size());
    for (auto const& row : rows) {
        auto texts = row_texts(*this, row);
        auto& e = out.emplace_back();
        e.entry.name = row.name;
        e.entry.path = std::move(texts.path);
        e.entry.kind = row.is_dir ? "dir" : "file";
        e.entry.is_link = row.is_link;
        if (row.extra != DrillRow::NO_EXTRA)
            e.entry.link_target = extras[row.extra].link_target;
        e.entry.size = row.size;
        if (row.has_modified)
            e.entry.modified_ms = row.modified_ms;
        e.relative_path = std::move(texts.relative);
        e.depth = row.depth;
    }
    return out;
}

std::vector<std::uint8_t> drill_list_text(DrillListResult&& r)
{
    // Reserved from the rows, their folders and their extras, so the text is never moved while it grows
    // (a move copies all of it and touches twice the memory); only what is written is touched.
    size_t estimate = 256 + 2 * r.path.size();
    for (auto const& row : r.rows) {
        auto const& folder = r.folders[row.folder];
        estimate += 160 + 3 * row.name.size() + folder.path.native().size() + folder.relative.size();
    }
    for (auto const& extra : r.extras)
        estimate += 2 * (extra.link_target ? extra.link_target->size() : 0)
            + (extra.raw_name ? 4 * extra.raw_name->size() : 0);
    std::vector<std::uint8_t> text;
    text.reserve(estimate);
    JsonTextWriter out(text);
    out.begin_object();
    out.key("path");
    out.string(r.path);
    out.key("entries");
    out.begin_array();
    for (size_t i = 0; i < r.rows.size(); ++i) {
        auto& row = r.rows[i];
        auto texts = row_texts(r, row);
        auto const* extra = row.extra == DrillRow::NO_EXTRA ? nullptr : &r.extras[row.extra];
        out.begin_object();
        out.key("name");
        out.string(row.name);
        out.key("path");
        out.string(texts.path);
        out.key("kind");
        out.string(row.is_dir ? "dir" : "file");
        out.key("isLink");
        out.boolean(row.is_link);
        out.key("linkTarget");
        if (extra && extra->link_target)
            out.string(*extra->link_target);
        else
            out.null();
        out.key("size");
        out.number(row.size);
        out.key("modifiedMs");
        if (row.has_modified)
            out.number(row.modified_ms);
        else
            out.null();
        out.key("relativePath");
        out.string(texts.relative);
        out.key("depth");
        out.number(row.depth);
        out.end_object();
        std::string().swap(row.name); // the row's text is written: hand its memory back
    }
    out.end_array();
    out.key("dirCount");
    out.number(r.dir_count);
    out.key("fileCount");
    out.number(r.file_count);
    out.key("sourceDirCount");
    out.number(r.source_dir_count);
    out.key("truncated");
    out.boolean(r.truncated);
    out.key("limitReached");
    out.boolean(r.limit_reached);
    out.key("visited");
    out.number(r.visited);
    out.end_object();
    return text;
}

} // namespace qf::navigator
