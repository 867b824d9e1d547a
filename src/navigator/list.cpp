#include "navigator/list.h"

#include "common/json_full.h"
#include "common/perf_log.h"
#include "common/process.h"
#include "common/text.h"
#include "navigator/host.h"
#include "navigator/path_guard.h"
#include "navigator/timing.h"
#include "navigator/unicode_text.h"
#include "navigator/walker.h"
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

Result<NavListResult> list_folder(std::string const& path, std::string const& trimmed, bool show_hidden)
{
    auto host = bare_network_host(trimmed);
    if (!host.empty()) {
        NavListResult result;
        result.path = "\\\\" + host;
        result.entries = network_host_shares(host);
        result.dir_count = result.entries.size();
        return result;
    }
    std::filesystem::path requested = path_from_utf8(trimmed);
    auto followed = follow_link_path(requested);
    std::filesystem::path folder = followed ? std::move(followed).value() : requested;
    auto meta = read_meta(folder, true);
    if (!meta)
        return Error { "Path does not exist: " + path };
    if (!meta->is_dir)
        return Error { "Path is not a directory: " + path };

    NavListResult result;
    WalkOptions options;
    options.max_depth = 1;
    options.skip_hidden = !show_hidden;
    Walker walker(folder, options);
    WalkItem item;
    while (walker.next(item)) {
        if (item.is_error) {
            if (item.depth == 0 && item.path == folder)
                return Error { "Failed to read directory: " + item.error };
            continue;
        }
        if (!item.meta)
            continue; // vanished between the read and the metadata call
        if (result.entries.empty())
            result.entries.reserve(walker.current_folder_size());
        NavEntry entry;
        fill_from_meta(entry, *item.meta);
        entry.name = text_lossy(item.name);
        if (entry.is_link || has_lnk_suffix(item.name)) {
            if (auto info = resolve_link_target(item.path))
                entry.link_target = info->target;
        }
        // Each entry's path is the folder joined with its name here, so `path` stays absent.
        result.entries.push_back(std::move(entry));
    }
    sort_entries(result.entries);
    for (auto const& entry : result.entries) {
        if (entry.kind == "dir")
            ++result.dir_count;
    }
    result.file_count = result.entries.size() - result.dir_count;
    result.path = normalize_path(text_lossy(path_to_utf8(folder)));
    return result;
}

} // namespace

Result<NavListResult> list_directory_worker(std::string const& path, bool show_hidden)
{
    Stopwatch clock;
    auto result = [&]() -> Result<NavListResult> {
        QF_TRY_VOID(ensure_native_path(path));
        return list_folder(path, unicode_trim(path), show_hidden);
    }();
    if (perf_log_enabled()) {
        if (result)
            perf_log("QFD_PERF navigator_list n=" + std::to_string(result->entries.size()) + " "
                + clock.text() + " path=" + path);
        else
            perf_log("QFD_PERF navigator_list ERR " + clock.text() + " path=" + path
                + " err=" + result.error().message);
    }
    return result;
}

Json nav_list_json(NavListResult&& result)
{
    Json out = Json::object();
    out["path"] = result.path;
    write_nav_entries(out, std::move(result.entries));
    out["dirCount"] = result.dir_count;
    out["fileCount"] = result.file_count;
    return out;
}

} // namespace qf::navigator
