/*
 * Takes an update from the signed feed to a package that the desktop has been asked to open.
 * install_update_worker drives it: it reads the manifest again, picks this build's entry, checks
 * the names and the package type, rebuilds the download folder and calls download_update_package,
 * which runs fetch_mirror on one mirror after another until a body matches its checksum. Sidecars
 * are stopped and the file is handed over only after that. Errors travel up as text that gains a
 * prefix on the way, except that a failed hand-off comes back as a value. What outlasts a call is
 * the folder on disk and the dependency records.
 */
#include "app_update/install.h"

#include "app_update/endpoints.h"
#include "app_update/feeds.h"
#include "app_update/signatures_module.h"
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
#include "open_with/opener.h"
#include "platform/http_client.h"
#include "platform/platform_adapter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace qf::app_update {

namespace {

// 512 MiB, passed to the client as the body limit; a longer reply ends as TooLarge.
constexpr std::uint64_t INSTALLER_MAX_BYTES = 536870912;

// A text that becomes one folder or file name: nothing that climbs out or names another place.
bool is_safe_path_component(std::string_view name)
{
    // The size is counted in bytes, so 86 Chinese characters of three UTF-8 bytes each (258) are
    // already too long.
    if (name.empty() || name == "." || name == ".." || name.size() > 255)
        return false;
    // The bytes are read as unsigned: as signed chars, UTF-8 bytes from 0x80 up would be negative,
    // fall under 0x20 and be refused.
    for (unsigned char c : name) {
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

// Creates `dir` with its missing parents, then makes sure that what stands there is a real
// directory of the effective user before closing it to others.
Result<void> make_private_dir(std::filesystem::path const& dir)
{
    std::error_code ec;
    // A directory that exists already is no error here and keeps its mode, so the chmod below is
    // needed on every call.
    std::filesystem::create_directories(dir, ec);
    if (ec)
        return Error { "create " + path_to_utf8(dir) + ": " + ec.message() };
    struct stat info { };
    // lstat does not follow a symbolic link, so a link in this place is refused even when it leads
    // to a directory.
    if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return Error { "create " + path_to_utf8(dir) + ": not a private folder of this user" };
    if (::chmod(dir.c_str(), 0700) != 0)
        return Error { "create " + path_to_utf8(dir) + ": " + os_error_text(errno) };
    return {};
}

// What a download writes at a time: the reply's pieces (16 KiB each from the client) are gathered first.
constexpr std::size_t WRITE_BLOCK = 1 << 20;

// One mirror: allowed host, GET within 300 s, every redirect hop on an allowed host, the body streamed to a
// temporary file beside `path` and hashed on the way; linked in under `path` only with the checksum.
Result<void> fetch_mirror(platform::HttpClient const& http, std::filesystem::path const& path,
    ManifestSource const& mirror, std::string const& expected_sha256,
    std::vector<std::string> const& allowed_hosts, std::vector<std::string> const& redirect_hosts)
{
    // An error means the URL could not be judged, false means its host is not on the list; both
    // end this mirror before anything is sent.
    auto allowed = check_store_url_allowed(mirror.url, allowed_hosts);
    if (!allowed)
        return Error { mirror.host + ": " + allowed.error().message };
    if (!*allowed)
        return Error { mirror.host + ": host not allow-listed" };
    // The mirror's own URL must match `allowed_hosts`; the wider list counts for redirect targets
    // alone.
    auto hop_hosts = allowed_hosts;
    hop_hosts.insert(hop_hosts.end(), redirect_hosts.begin(), redirect_hosts.end());
    bool https = starts_with_ignore_ascii_case(trim_view(mirror.url), "https://");

    // Opened before the request, so a folder that cannot be written to fails without a transfer.
    // Every return before commit() leaves `path` without the new file.
    auto file = AtomicWrite::create(path, 0600);
    if (!file)
        return Error { "write " + path_to_utf8(path) + ": " + file.error().message };
    // The hash library's load error is answered where the checksum is checked, after the transfer's own.
    auto module = signatures_module();
    Sha256State hash {};
    if (module)
        (*module)->sha256_init(&hash);
    std::string block;
    block.reserve(WRITE_BLOCK);
    std::optional<Error> write_error;
    // Writes the gathered block out. The body callback can only answer true or false, so the
    // reason for a failed write is kept in `write_error` for the code after the transfer.
    auto flush = [&]() -> bool {
        if (block.empty())
            return true;
        if (auto written = file->write(block); !written) {
            write_error = Error { "write " + path_to_utf8(path) + ": " + written.error().message };
            return false;
        }
        block.clear();
        return true;
    };

    platform::HttpRequest request;
    request.url = std::string(trim_view(mirror.url));
    request.timeout = std::chrono::seconds(300);
    request.max_body_bytes = INSTALLER_MAX_BYTES;
    request.max_redirects = 10;
    std::string refusal;
    // Asked about each redirect target. The reason for a no goes into `refusal`, since the
    // callback returns only a bool. A mirror that starts on http may move to https, but one that
    // starts on https may not drop to http.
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
    // Hashes each piece as it arrives, then gathers it. With pieces of 16 KiB, 64 of them fill the
    // block exactly, and the 65th makes flush() write 1 MiB before it is appended. A piece larger
    // than the block is still taken whole, because the string grows.
    request.on_body = [&](std::string_view chunk) {
        if (module)
            (*module)->sha256_update(&hash, chunk);
        if (block.size() + chunk.size() > WRITE_BLOCK && !flush())
            return false;
        block.append(chunk);
        return true;
    };
    auto response = http.perform(request);
    // Looked at before the response: when on_body stopped the transfer, the cause is the disk and
    // not the network.
    if (write_error)
        return Error { mirror.host + ": " + write_error->message };
    if (response.outcome == platform::HttpOutcome::TooLarge)
        return Error { mirror.host + ": read " + mirror.url + ": " + response.error };
    if (response.outcome == platform::HttpOutcome::RedirectRefused && !refusal.empty())
        return Error { mirror.host + ": GET " + mirror.url + ": " + refusal };
    if (!response.done())
        return Error { mirror.host + ": GET " + mirror.url + ": " + response.error };
    // The body of an error reply has gone through on_body like any other, but it is dropped here,
    // before the commit.
    if (response.status >= 400)
        return Error { mirror.host + ": GET " + mirror.url + ": HTTP status "
            + std::to_string(response.status) };
    if (!module)
        return Error { mirror.host + ": " + module.error().message };
    unsigned char digest[32];
    (*module)->sha256_final(&hash, digest);
    // Compared while up to one block is still in memory; a mismatch returns before the rest is
    // written or the file gets its name.
    if (!sha256_digest_matches(digest, expected_sha256))
        return Error { mirror.host + ": checksum mismatch" };
    // Writes the remainder that never filled a block. Of a 2.5 MiB package in 16 KiB pieces,
    // on_body has written 2 MiB and the last 0.5 MiB goes out here.
    if (!flush())
        return Error { mirror.host + ": " + write_error->message };
    if (auto committed = file->commit(); !committed)
        return Error { mirror.host + ": write " + path_to_utf8(path) + ": " + committed.error().message };
    return {};
}

} // namespace

Result<DownloadedPackage> download_update_package(platform::HttpClient const& http,
    std::filesystem::path const& path, std::vector<ManifestSource> const& mirrors,
    std::string const& preferred_label, std::string const& fallback_sha256,
    std::vector<std::string> const& allowed_hosts, std::vector<std::string> const& redirect_hosts)
{
    if (mirrors.empty())
        return Error { "no download sources in manifest" };
    // Pointers into `mirrors`, which the caller keeps alive and unchanged during the call.
    std::vector<ManifestSource const*> order;
    // A mirror is a duplicate only when label and URL both match, so one label may offer several
    // URLs.
    auto place = [&](ManifestSource const& mirror) {
        for (auto const* placed : order) {
            if (placed->host == mirror.host && placed->url == mirror.url)
                return;
        }
        order.push_back(&mirror);
    };
    // Moves the first mirror with the preferred label to the front; the rest keep the manifest's
    // order. Mirrors A, B, C with B preferred are tried as B, A, C. An unknown label changes
    // nothing.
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
        // A mirror without a checksum of its own is held to the one of the target entry.
        auto expected = trim_view(mirror->sha256).empty() ? fallback_sha256 : mirror->sha256;
        auto fetched = fetch_mirror(http, path, *mirror, expected, allowed_hosts, redirect_hosts);
        if (fetched)
            return DownloadedPackage { path, mirror->host };
        if (!failures.empty())
            failures += "; ";
        failures += fetched.error().message;
    }
    return Error { "all sources failed: " + failures };
}

Result<std::filesystem::path> update_temp_root()
{
    std::filesystem::path cache;
    char const* xdg = std::getenv("XDG_CACHE_HOME");
    // A relative or empty value is ignored, as the XDG base directory rules ask, and the home
    // folder's .cache is used.
    if (xdg && *xdg == '/') {
        cache = xdg;
    } else {
        auto home = QF_TRY(home_dir());
        cache = home / ".cache";
    }
    return cache / APP_IDENTIFIER / "qfd-update";
}

// Both names must have passed is_safe_path_component: with operator/, an absolute right-hand side
// would replace `temp_root` instead of extending it.
std::filesystem::path update_package_path(
    std::filesystem::path const& temp_root, std::string const& version, std::string const& file_name)
{
    return temp_root / path_from_utf8(version) / path_from_utf8(file_name);
}

// Without a configuration folder, or when the records cannot be read, the list is empty and the
// update goes on.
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
        // A record saved without its process id is skipped by the next call.
        record.spawned_pid.reset();
        (void)managed_dependency::save_managed_dependency_record(*config_dir, record);
        stopped.push_back(record.id);
    }
    return stopped;
}

bool is_host_update_package(std::string const& file_name)
{
    // The name must be longer than the suffix, so "a.deb" passes and ".deb" alone does not. Case
    // counts: "a.DEB" is refused.
    for (char const* suffix : { ".deb", ".rpm", ".tar.gz" })
        if (file_name.size() > std::strlen(suffix) && file_name.ends_with(suffix))
            return true;
    return false;
}

Result<void> hand_over_update_package(std::filesystem::path const& path)
{
    auto opened = open_with::open_with_default_handler(path_to_utf8(path));
    if (!opened.success)
        return Error { opened.error.value_or("no application took it") };
    return {};
}

Result<StoredUpdatePackage> install_update_worker(
    InstallContext const& context, std::string const& requested_version)
{
    auto channel = channel_for_version(context.running_version);
    auto feed = QF_TRY(fetch_verified_feed(context.http, channel));
    auto manifest = QF_TRY(parse_update_manifest(feed.manifest));
    // The feed may have moved on since the user was shown a version; another release than the
    // requested one is not installed in its place.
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
    // The first mirror names the file, whichever mirror serves it later. Without mirrors the name
    // stays "artifact" and the type check is passed over, so that the error below about missing
    // sources is the one reported.
    if (!mirrors.empty())
        file_name = managed_dependency::url_file_name(
            mirrors.front().url.empty() ? target->url : mirrors.front().url);
    if (!is_safe_path_component(file_name))
        return Error { "update file name refused: " + file_name };
    // Only a package for this host's software installer is taken; a program to run never is.
    if (!mirrors.empty() && !is_host_update_package(file_name))
        return Error { "update package type refused: " + file_name };
    auto endpoints = update_endpoints();
    if (mirrors.empty())
        return Error { "no download sources in manifest" };
    auto root = QF_TRY(update_temp_root());
    std::error_code ec;
    // Runs after the checks above, so a refused request leaves an earlier package in place.
    std::filesystem::remove_all(root, ec); // installers of earlier attempts go with it
    auto path = update_package_path(root, requested_version, file_name);
    auto parent = path.parent_path();
    // From the outside in: each level is checked and closed to others before the next is created
    // inside it.
    QF_TRY(make_private_dir(root.parent_path()));
    QF_TRY(make_private_dir(root));
    QF_TRY(make_private_dir(parent));
    // The feed's source serves as the preferred label, so a mirror of that label is tried first.
    auto package = download_update_package(context.http, path, mirrors, feed.source, target->sha256,
        endpoints.allowed_hosts, endpoints.redirect_hosts);
    if (!package) {
        // Not recursive: it removes the folder only if empty, and its own failure does not hide
        // the download error.
        std::filesystem::remove(parent, ec); // the folder made for it, empty again
        return package.error();
    }
    // Stopped only once the package is verified and stored, so a failed download leaves the
    // sidecars running.
    auto stopped = stop_running_sidecars(context.programs, context.config_dir);
    auto handed = hand_over_update_package(path);
    if (!handed) {
        auto line
            = "[app_update] open update package " + path_to_utf8(path) + ": " + handed.error().message + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        // Returned as a success with `handed_over` false, so the caller can still show where the
        // package lies.
        return StoredUpdatePackage { path, false, handed.error().message };
    }
    std::string ids = "[";
    // Builds the list for the log line: ids a and b give ["a", "b"], no ids give [].
    for (std::size_t i = 0; i < stopped.size(); ++i)
        ids += (i ? ", \"" : "\"") + stopped[i] + "\"";
    ids += "]";
    auto line = "[app_update] 更新包已交给桌面的安装程序（清单源 " + feed.source + "，包源 " + package->label
        + "）：" + path_to_utf8(path) + "，已停止 sidecar " + ids + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return StoredUpdatePackage { path, true, {} };
}

} // namespace qf::app_update
