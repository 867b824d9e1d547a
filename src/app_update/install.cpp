#include "app_update/install.h"

#include "app_update/endpoints.h"
#include "app_update/feeds.h"
#include "app_update/store_url.h"
#include "app_update/version.h"
#include "common/app_paths.h"
#include "common/file_io.h"
#include "common/process.h"
#include "common/sha256.h"
#include "common/text.h"
#include "managed_dependency/artifacts.h"
#include "managed_dependency/records.h"
#include "managed_dependency/sidecar.h"
#include "platform/http_client.h"
#include "platform/platform_adapter.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace qf::app_update {

namespace {

constexpr std::uint64_t INSTALLER_MAX_BYTES = 536870912;

// A text that becomes one folder or file name: nothing that climbs out or names another place.
bool is_safe_path_component(std::string_view name)
{
    if (name.empty() || name == "." || name == ".." || name.size() > 255)
        return false;
    for (unsigned char c : name) {
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

Result<void> make_private_dir(std::filesystem::path const& dir)
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec)
        return Error { "create " + path_to_utf8(dir) + ": " + ec.message() };
    struct stat info { };
    if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return Error { "create " + path_to_utf8(dir) + ": not a private folder of this user" };
    if (::chmod(dir.c_str(), 0700) != 0)
        return Error { "create " + path_to_utf8(dir) + ": " + os_error_text(errno) };
    return {};
}

// One mirror: allowed host, GET within 300 s, every redirect hop on an allowed host, the checksum.
Result<std::string> fetch_mirror(ManifestSource const& mirror, std::string const& expected_sha256,
    std::vector<std::string> const& allowed_hosts, std::vector<std::string> const& redirect_hosts)
{
    auto allowed = check_store_url_allowed(mirror.url, allowed_hosts);
    if (!allowed)
        return Error { mirror.host + ": " + allowed.error().message };
    if (!*allowed)
        return Error { mirror.host + ": host not allow-listed" };
    auto hop_hosts = allowed_hosts;
    hop_hosts.insert(hop_hosts.end(), redirect_hosts.begin(), redirect_hosts.end());
    bool https = starts_with_ignore_ascii_case(trim_view(mirror.url), "https://");
    platform::HttpRequest request;
    request.url = std::string(trim_view(mirror.url));
    request.timeout = std::chrono::seconds(300);
    request.max_body_bytes = INSTALLER_MAX_BYTES;
    request.max_redirects = 10;
    std::string refusal;
    request.allow_redirect = [&](std::string const& next) {
        if (https && !starts_with_ignore_ascii_case(next, "https://")) {
            refusal = "redirect from https to http refused: " + next;
            return false;
        }
        auto hop = check_store_url_allowed(next, hop_hosts);
        if (!hop || !*hop) {
            refusal = hop ? "redirect to a host not allow-listed refused: " + next : hop.error().message;
            return false;
        }
        return true;
    };
    auto response = platform::host_http_client().perform(request);
    if (response.outcome == platform::HttpOutcome::TooLarge)
        return Error { mirror.host + ": read " + mirror.url + ": " + response.error };
    if (response.outcome == platform::HttpOutcome::RedirectRefused && !refusal.empty())
        return Error { mirror.host + ": GET " + mirror.url + ": " + refusal };
    if (!response.done())
        return Error { mirror.host + ": GET " + mirror.url + ": " + response.error };
    if (response.status >= 400)
        return Error { mirror.host + ": GET " + mirror.url + ": HTTP status "
            + std::to_string(response.status) };
    if (!verify_sha256_hex(response.body, expected_sha256))
        return Error { mirror.host + ": checksum mismatch" };
    return std::move(response.body);
}

} // namespace

Result<DownloadedPackage> download_update_package(std::vector<ManifestSource> const& mirrors,
    std::string const& preferred_label, std::string const& fallback_sha256,
    std::vector<std::string> const& allowed_hosts, std::vector<std::string> const& redirect_hosts)
{
    if (mirrors.empty())
        return Error { "no download sources in manifest" };
    std::vector<ManifestSource const*> order;
    auto place = [&](ManifestSource const& mirror) {
        for (auto const* placed : order) {
            if (placed->host == mirror.host && placed->url == mirror.url)
                return;
        }
        order.push_back(&mirror);
    };
    for (auto const& mirror : mirrors) {
        if (mirror.host == preferred_label) {
            place(mirror);
            break;
        }
    }
    for (auto const& mirror : mirrors)
        place(mirror);
    std::string failures;
    for (auto const* mirror : order) {
        auto expected = trim_view(mirror->sha256).empty() ? fallback_sha256 : mirror->sha256;
        auto bytes = fetch_mirror(*mirror, expected, allowed_hosts, redirect_hosts);
        if (bytes)
            return DownloadedPackage { std::move(*bytes), mirror->host };
        if (!failures.empty())
            failures += "; ";
        failures += bytes.error().message;
    }
    return Error { "all sources failed: " + failures };
}

Result<std::filesystem::path> update_temp_root()
{
    std::filesystem::path cache;
    char const* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && *xdg == '/') {
        cache = xdg;
    } else {
        auto home = QF_TRY(home_dir());
        cache = home / ".cache";
    }
    return cache / APP_IDENTIFIER / "qfd-update";
}

std::filesystem::path update_package_path(
    std::filesystem::path const& temp_root, std::string const& version, std::string const& file_name)
{
    return temp_root / path_from_utf8(version) / path_from_utf8(file_name);
}

std::vector<std::string> stop_running_sidecars(
    platform::Programs const& programs, std::optional<std::filesystem::path> const& config_dir)
{
    std::vector<std::string> stopped;
    if (!config_dir)
        return stopped;
    auto records = managed_dependency::list_managed_dependency_records(*config_dir);
    if (!records)
        return stopped;
    for (auto record : *records) {
        if (!record.spawned_pid)
            continue;
        // Killed only when the recorded id still names the very process started for this record (its
        // remembered start time); a reused id, our own process or anything else is left alone.
        managed_dependency::stop_sidecar_process(programs, *config_dir, record.id, *record.spawned_pid);
        record.spawned_pid.reset();
        (void)managed_dependency::save_managed_dependency_record(*config_dir, record);
        stopped.push_back(record.id);
    }
    return stopped;
}

Result<void> spawn_update_installer(std::filesystem::path const& path)
{
    process::SpawnOptions options;
    options.argv = { path_to_utf8(path), "/S", "/R" };
    options.out = process::Stdio::Inherit;
    options.err = process::Stdio::Inherit;
    auto started = process::spawn_detached(options);
    if (!started)
        return Error { "spawn installer " + path_to_utf8(path) + ": " + started.error().message };
    return {};
}

Result<void> install_update_worker(InstallContext const& context, std::string const& requested_version)
{
    auto channel = channel_for_version(context.running_version);
    auto feed = QF_TRY(fetch_verified_feed(channel));
    auto manifest = QF_TRY(parse_update_manifest(feed.manifest));
    if (requested_version != manifest.version)
        return Error { "清单版本 " + manifest.version + " 与请求安装的 " + requested_version + " 不一致" };
    auto const* target = find_platform_target(manifest.platforms);
    if (!target)
        return Error { missing_update_target_error() };
    if (!target->signature)
        return Error { "该平台的清单条目没有签名，拒绝安装" };
    auto mirrors = package_download_sources(*target);
    // The version and the file name become a folder and a file below the download folder: both must be
    // one plain name each. Checked before anything is downloaded.
    if (!is_safe_path_component(requested_version))
        return Error { "update version cannot name a folder: " + requested_version };
    std::string file_name = "artifact";
    if (!mirrors.empty())
        file_name = managed_dependency::url_file_name(
            mirrors.front().url.empty() ? target->url : mirrors.front().url);
    if (!is_safe_path_component(file_name))
        return Error { "update file name refused: " + file_name };
    auto endpoints = update_endpoints();
    auto package = QF_TRY(download_update_package(
        mirrors, feed.source, target->sha256, endpoints.allowed_hosts, endpoints.redirect_hosts));
    auto root = QF_TRY(update_temp_root());
    std::error_code ec;
    std::filesystem::remove_all(root, ec); // installers of earlier attempts go with it
    auto path = update_package_path(root, requested_version, file_name);
    auto parent = path.parent_path();
    QF_TRY(make_private_dir(root.parent_path()));
    QF_TRY(make_private_dir(root));
    QF_TRY(make_private_dir(parent));
    auto written = write_file_atomic(path, package.bytes, 0700);
    if (!written)
        return Error { "write " + path_to_utf8(path) + ": " + written.error().message };
    auto stopped = stop_running_sidecars(context.programs, context.config_dir);
    QF_TRY(spawn_update_installer(path));
    std::string ids = "[";
    for (std::size_t i = 0; i < stopped.size(); ++i)
        ids += (i ? ", \"" : "\"") + stopped[i] + "\"";
    ids += "]";
    auto line = "[app_update] 安装器已拉起（清单源 " + feed.source + "，包源 " + package.label
        + "），已停止 sidecar " + ids + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return {};
}

} // namespace qf::app_update
