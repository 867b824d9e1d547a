#include "navigator/list.h"

#include "common/json_full.h"
#include "common/json_text.h"
#include "common/perf_log.h"
#include "common/process.h"
#include "common/text.h"
#include "navigator/detail/folder_read.h"
#include "navigator/detail/listing_order.h"
#include "navigator/detail/listing_text.h"
#include "navigator/host.h"
#include "navigator/path_guard.h"
#include "navigator/timing.h"
#include "platform/paths.h"
#include "platform/windows/net_shares_text.h"

#include <algorithm>

namespace qf::navigator {

std::string bare_network_host(std::string_view trimmed)
{
    if (trimmed.size() < 2 || !trimmed.starts_with("\\\\"))
        return {};
    auto rest = trimmed.substr(2);
    auto slash = rest.find('\\');
    auto host = rest.substr(0, slash);
    if (host.empty())
        return {};
    if (slash != std::string_view::npos && rest.find_first_not_of('\\', slash) != std::string_view::npos)
        return {};
    return std::string(host);
}

Result<std::filesystem::path> follow_link_path(std::filesystem::path const& path)
{
    std::error_code ec;
    auto status = std::filesystem::symlink_status(path, ec);
    if (ec || !std::filesystem::is_symlink(status))
        return path;
    auto target = std::filesystem::read_symlink(path, ec);
    if (ec)
        return Error { "Failed to read reparse target: " + os_error_text(ec.value()) };
    if (target.is_relative()) {
        auto parent = path.parent_path();
        target = (parent.empty() ? std::filesystem::path(".") : parent) / target;
        target = std::filesystem::absolute(target, ec);
        if (ec)
            return Error { "Failed to resolve the current folder: " + os_error_text(ec.value()) };
    }
    return target;
}

namespace {

// The shares of \\host. Windows asks "net view"; here smbclient lists them in the same table form when it
// is installed. The host travels as one argument, never through a shell.
std::vector<NavEntry> network_host_shares(std::string const& host)
{
    std::vector<NavEntry> entries;
    auto program = process::find_program("smbclient");
    if (!program)
        return entries;
    process::SpawnOptions options;
    options.argv = { program->string(), "-L", "//" + host, "-N" };
    options.out = process::Stdio::Pipe;
    options.err = process::Stdio::Null;
    process::RunOptions run;
    run.timeout = std::chrono::seconds(NET_VIEW_DEADLINE_SECS);
    run.max_output = 4 * 1024 * 1024;
    auto output = process::run(options, run);
    if (!output || output->timed_out)
        return entries;
    for (auto& share : platform::windows::parse_net_view_output(output->out)) {
        NavEntry entry;
        entry.path = "\\\\" + host + "\\" + share;
        entry.name = std::move(share);
        entry.kind = "dir";
        entries.push_back(std::move(entry));
    }
    return entries;
}

Result<NavListResult> list_folder(NavigatorHost const& host, std::string const& path,
    std::string const& trimmed, bool show_hidden, detail::SpreadTuning const& tuning)
{
    auto server = bare_network_host(trimmed);
    if (!server.empty()) {
        NavListResult result;
        result.path = "\\\\" + server;
        for (auto& share : network_host_shares(server)) {
            ListRow row;
            row.name = std::move(share.name);
            row.is_dir = true;
            row.extra = static_cast<std::uint32_t>(result.extras.size());
            result.extras.push_back(RowExtra { .path = std::move(share.path) });
            result.rows.push_back(std::move(row));
        }
        result.dir_count = result.rows.size();
        return result;
    }
    // "link/" names the link too: without the trailing "/" the link itself is seen and followed once.
    std::string_view spelled = trimmed;
    while (spelled.size() > 1 && spelled.back() == '/')
        spelled.remove_suffix(1);
    std::filesystem::path requested = path_from_utf8(std::string(spelled));
    auto followed = follow_link_path(requested);
    std::filesystem::path folder = followed ? std::move(followed).value() : requested;
    auto meta = read_meta(folder, true);
    if (!meta)
        return Error { "Path does not exist: " + path };
    if (!meta->is_dir)
        return Error { "Path is not a directory: " + path };

    NavListResult result;
    std::string error;
    auto reader = detail::FolderReader::open(folder, error);
    if (!reader)
        return Error { "Failed to read directory: " + error };
    // Asked also when hidden entries are shown, so that the answer marks them.
    FolderHiddenRule const hidden(host.files, folder);
    // The names first, each into the row where it stays, and the metadata of every entry; then, in the order
    // read, the rows that stay. In a large folder each block of rows, once full, has its metadata read by
    // helper threads while the names of the next blocks come in.
    auto stat_rows = [&](ListRow* rows, size_t count, std::uint8_t* keep) {
        for (size_t i = 0; i < count; ++i) {
            auto& row = rows[i];
            auto entry = detail::entry_meta_at(reader->fd(), row.name.c_str());
            if (!entry)
                continue; // vanished between the read and the metadata call
            bool const is_hidden = hidden.is_hidden(row.name, entry->mode);
            if (is_hidden && !show_hidden)
                continue;
            detail::set_row_meta(row, *entry);
            row.is_hidden = is_hidden;
            keep[i] = 1;
        }
    };
    std::vector<std::unique_ptr<std::uint8_t[]>> keep_blocks;
    auto keep_of = [&](size_t i) { return keep_blocks[i / ListRows::BLOCK][i % ListRows::BLOCK] != 0; };
    detail::BlockWork metadata(tuning);
    // Block k to the helpers, with the rows read so far; what they touch is found here, on the reading
    // thread, as the list of blocks may move while rows are added.
    auto hand_over = [&](size_t k, size_t rows) {
        size_t const count = std::min(ListRows::BLOCK, rows - k * ListRows::BLOCK);
        metadata.hand_over([&stat_rows, block = result.rows.block_rows(k), count,
                               keep = keep_blocks[k].get()] { stat_rows(block, count, keep); },
            rows);
    };
    auto add_block_keep = [&] { keep_blocks.push_back(std::make_unique<std::uint8_t[]>(ListRows::BLOCK)); };
    bool const overlap = !tuning.after_names;
    bool const names_read = reader->read_all(
        [&](std::string_view name) {
            result.rows.emplace_back().name.assign(name);
            if (overlap && result.rows.size() % ListRows::BLOCK == 0) {
                add_block_keep();
                hand_over(result.rows.size() / ListRows::BLOCK - 1, result.rows.size());
            }
        },
        error);
    if (!names_read) {
        metadata.finish();
        return Error { "Failed to read directory: " + error };
    }
    if (tuning.after_names)
        tuning.after_names();
    size_t const read = result.rows.size();
    size_t const handed = keep_blocks.size();
    while (keep_blocks.size() * ListRows::BLOCK < read)
        add_block_keep();
    if (handed == 0) {
        // A folder of less than a block (or a test's pause after the names): spread as it is.
        detail::spread_work(read, tuning, [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i)
                stat_rows(&result.rows[i], 1, &keep_blocks[i / ListRows::BLOCK][i % ListRows::BLOCK]);
        });
    } else if (handed * ListRows::BLOCK < read) {
        hand_over(handed, read); // the last block, not full
    }
    metadata.finish();
    size_t kept = 0;
    for (size_t i = 0; i < read; ++i) {
        if (!keep_of(i))
            continue;
        if (kept != i)
            result.rows[kept] = std::move(result.rows[i]);
        auto& row = result.rows[kept++];
        std::optional<LinkInfo> link;
        if (row.is_link || has_lnk_suffix(row.name))
            link = resolve_link_target(folder / row.name);
        if (!is_valid_utf8(row.name))
            row.name = to_valid_utf8(row.name);
        if (link && link->target) {
            row.extra = static_cast<std::uint32_t>(result.extras.size());
            result.extras.push_back(RowExtra { .link_target = std::move(link->target),
                .link_target_kind = std::move(link->target_kind),
                .link_target_size = link->target_size,
                .link_target_error = std::move(link->target_error) });
        }
        // Each entry's path is the folder joined with its name here, so `path` stays absent.
        if (row.is_dir)
            ++result.dir_count;
    }
    result.rows.truncate(kept);
    auto order = detail::listing_order(
        result.rows.size(), [&](size_t i) -> std::string_view { return result.rows[i].name; },
        [&](size_t i) { return result.rows[i].is_dir; }, detail::spread_threads(result.rows.size(), tuning));
    detail::apply_listing_order(result.rows, order);
    result.file_count = result.rows.size() - result.dir_count;
    result.path = host.normalize_path(to_valid_utf8(path_to_utf8(folder)));
    return result;
}

} // namespace

Result<NavListResult> list_directory_worker(
    NavigatorHost const& host, std::string const& path, bool show_hidden, detail::SpreadTuning const& tuning)
{
    Stopwatch clock;
    auto result = [&]() -> Result<NavListResult> {
        QF_TRY_VOID(ensure_native_path(path));
        return list_folder(host, path, std::string(platform::trim_path_text(path)), show_hidden, tuning);
    }();
    if (perf_log_enabled()) {
        if (result)
            perf_log("QFD_PERF navigator_list n=" + std::to_string(result->rows.size()) + " " + clock.text()
                + " path=" + path);
        else
            perf_log("QFD_PERF navigator_list ERR " + clock.text() + " path=" + path
                + " err=" + result.error().message);
    }
    return result;
}

std::vector<NavEntry> NavListResult::entries() const
{
    std::vector<NavEntry> out;
    out.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        auto const& row = rows[i];
        auto& entry = out.emplace_back();
        entry.name = row.name;
        entry.kind = row.is_dir ? "dir" : "file";
        entry.is_link = row.is_link;
        entry.size = row.size;
        if (row.has_modified)
            entry.modified_ms = row.modified_ms;
        entry.hidden = row.is_hidden;
        if (row.extra != ListRow::NO_EXTRA) {
            auto const& extra = extras[row.extra];
            entry.path = extra.path;
            entry.link_target = extra.link_target;
            entry.link_target_kind = extra.link_target_kind;
            entry.link_target_size = extra.link_target_size;
            entry.link_target_error = extra.link_target_error;
        }
    }
    return out;
}

std::vector<std::uint8_t> nav_list_text(NavListResult&& result, detail::SpreadTuning const& tuning)
{
    // From the rows' sizes, so the text is never moved while it grows.
    size_t estimate = 128 + 2 * result.path.size();
    for (size_t i = 0; i < result.rows.size(); ++i)
        estimate += 96 + 2 * result.rows[i].name.size();
    for (auto const& extra : result.extras)
        estimate += 32 + 2 * (extra.path ? extra.path->size() : 0)
            + 2 * (extra.link_target ? extra.link_target->size() : 0) + (extra.link_target ? 64 : 0);
    // Safe for different rows at once: a row is only read here.
    auto write_row = [&](size_t i, auto& row_text) {
        auto const& row = result.rows[i];
        RowExtra const* extra = row.extra == ListRow::NO_EXTRA ? nullptr : &result.extras[row.extra];
        row_text.literal("{\"name\":");
        row_text.string(row.name);
        if (extra && extra->path) {
            row_text.literal(",\"path\":");
            row_text.string(*extra->path);
        }
        row_text.literal(",\"kind\":");
        row_text.string(row.is_dir ? "dir" : "file");
        if (row.is_link)
            row_text.literal(",\"isLink\":true");
        if (extra && extra->link_target) {
            row_text.literal(",\"linkTarget\":");
            row_text.string(*extra->link_target);
            detail::write_link_target_details(row_text, *extra);
        }
        row_text.literal(",\"size\":");
        row_text.number(row.size);
        row_text.literal(",\"modifiedMs\":");
        row_text.number_or_null(row.has_modified, row.modified_ms);
        if (row.is_hidden)
            row_text.literal(",\"hidden\":true");
        row_text.literal("}");
    };
    // A block of rows is handed back once its last row is written; the text holds copies, never the rows'
    // texts, and a part of the text holds whole blocks.
    auto written = [&](size_t i) { result.rows.release_through(i); };
    return detail::spread_listing_text(estimate, result.path, result.rows.size(), ListRows::BLOCK, tuning,
        write_row, written, { { "dirCount", result.dir_count }, { "fileCount", result.file_count } });
}

} // namespace qf::navigator
