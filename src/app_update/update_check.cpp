/*
 * Compares the running version with the one the release feed offers and gathers what a user needs
 * to see before updating. The version text picks the channel, the channel picks the feed, and the
 * manifest is parsed only after the feed has been fetched and verified. A failure in one of these
 * steps ends the check with an error, whereas unreadable sidecar records merely leave that list
 * empty.
 */
#include "app_update/update_check.h"

#include "app_update/endpoints.h"
#include "app_update/feeds.h"
#include "app_update/manifest.h"
#include "app_update/version.h"
#include "managed_dependency/records.h"

namespace qf::app_update {

AppUpdateInfo app_update_status(std::string const& version)
{
    return AppUpdateInfo { version, UPDATE_FLAVOR, UPDATE_TARGET, channel_for_version(version), true };
}

std::vector<RunningSidecar> list_running_sidecars(std::optional<std::filesystem::path> const& config_dir)
{
    std::vector<RunningSidecar> sidecars;
    if (!config_dir)
        return sidecars;
    auto records = managed_dependency::list_managed_dependency_records(*config_dir);
    if (!records)
        return sidecars;
    for (auto const& record : *records) {
        // A record without a process id has no started process to report.
        if (record.spawned_pid)
            sidecars.push_back({ record.id, record.pack_id, *record.spawned_pid });
    }
    return sidecars;
}

Result<UpdateStatus> check_update_worker(platform::HttpClient const& http, std::string const& version,
    std::optional<std::filesystem::path> const& config_dir)
{
    auto channel = channel_for_version(version);
    auto feed = QF_TRY(fetch_verified_feed(http, channel));
    auto manifest = QF_TRY(parse_update_manifest(feed.manifest));
    auto const* target = find_platform_target(manifest.platforms);
    // A manifest with no package for this platform is an error, not "upToDate", even if its
    // version is newer.
    if (!target)
        return Error { missing_update_target_error() };
    auto latest = parse_app_version(manifest.version);
    auto running = parse_app_version(version);
    if (!latest || !running)
        return Error { "版本号无法比较: " + manifest.version + " vs " + version };
    UpdateStatus status;
    // Only a strictly newer manifest counts: running 1.3.0 against an offered 1.2.9 gives
    // "upToDate", as equal versions do.
    status.state = compare_app_versions(*latest, *running) > 0 ? "available" : "upToDate";
    status.current_version = version;
    status.version = manifest.version;
    status.notes = manifest.notes;
    status.notes_url = manifest.notes_url;
    status.pub_date = manifest.pub_date;
    status.source_host = feed.source;
    // The feed carries only its source's name, so the address is looked up by that name; without a
    // match manifest_url stays empty.
    for (auto const& source : update_sources_for_channel(channel)) {
        if (source.name == feed.source) {
            status.manifest_url = source.url;
            break;
        }
    }
    for (auto const& mirror : package_download_sources(*target))
        status.source_hosts.push_back(mirror.host);
    status.running_sidecars = list_running_sidecars(config_dir);
    status.install_supported = true;
    return status;
}

std::string tray_update_label(UpdateStatus const& status)
{
    if (status.state == "available")
        return "Update to v" + status.version;
    return "Check for updates";
}

} // namespace qf::app_update
