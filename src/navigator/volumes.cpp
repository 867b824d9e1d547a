/*
 * Builds the JSON answers for drives, disk space and network shares from what the platform's file
 * system host reports. The drive and share workers also log their count and elapsed time.
 */
#include "navigator/volumes.h"

#include "common/json_full.h"
#include "common/perf_log.h"
#include "navigator/places.h"
#include "navigator/timing.h"
#include "platform/platform_adapter.h"

namespace qf::navigator {

Result<Json> list_drives_worker(platform::FileSystemHost const& files)
{
    Stopwatch clock;
    // The host adapter never fails to list; an empty list is an answer.
    auto drives = files.list_drives();
    Json out = Json::array();
    for (auto const& drive : drives) {
        Json one = Json::object();
        one["letter"] = drive.letter;
        one["path"] = drive.path;
        one["label"] = drive.label;
        one["kind"] = platform::drive_kind_name(drive.kind);
        out.push_back(std::move(one));
    }
    // The time covers building the JSON as well as the listing.
    perf_log("QFD_PERF navigator_list_drives n=" + std::to_string(drives.size()) + " " + clock.text());
    return out;
}

Result<Json> disk_space_worker(platform::FileSystemHost const& files, std::string const& path)
{
    // A failure of the host returns from here as the worker's error, before any JSON is built.
    auto space = QF_TRY(files.disk_space(path));
    Json out = Json::object();
    out["path"] = space.path;
    out["freeBytes"] = space.free_bytes;
    out["totalBytes"] = space.total_bytes;
    return out;
}

Result<Json> network_shares_worker(platform::FileSystemHost const& files)
{
    Stopwatch clock;
    auto shares = merge_network_shares(list_net_use_shares(), files.list_network_locations());
    // Counts the shares after merging; the time covers both lookups and the merge, but not the
    // JSON.
    perf_log("QFD_PERF navigator_network_shares n=" + std::to_string(shares.size()) + " " + clock.text());
    return network_shares_json(shares);
}

} // namespace qf::navigator
