/*
 * Downloads a store entry's artifact, checks it against the entry's SHA-256 and places it in the
 * pack's folder; it can also tell whether an installed file still matches. The primary URL is
 * tried first and the fallback URL after any failure, both under the same host list and checksum.
 * Folder and file name come from shared helpers, so the download and the later check look at the
 * same path. Bytes reach the disk after the checksum has passed.
 */
#include "managed_dependency/artifacts.h"

#include "common/file_io.h"
#include "common/sha256.h"
#include "common/text.h"
#include "extension_host/manifest.h"
#include "managed_dependency/records.h"
#include "platform/platform_adapter.h"

#include <limits>

namespace qf::managed_dependency {

namespace fs = std::filesystem;

namespace {

// One attempt: the host check, the transfer (every redirect hop checked too) and the checksum.
struct Attempt {
    // Set only when all three steps passed; callers test this member for success.
    std::optional<std::string> bytes;
    std::string error;
    // True for a failed transfer alone, not for a refused host or a wrong checksum. It decides how
    // the fallback's error is worded.
    bool transfer_failed { false };
};

// Its error texts may hold the full URL, so callers should go through fetch_one, which redacts
// them.
Attempt fetch_unredacted(platform::HttpClient const& http, std::string const& url,
    extension_host::StoreEntry const& entry, std::vector<std::string> const& allow_hosts,
    std::string const& not_allowed, std::string const& mismatch)
{
    // Two different refusals: an error means the check itself could not be made, while false means
    // that the host is not on the list.
    auto allowed = extension_host::check_store_url_allowed(url, allow_hosts);
    if (!allowed)
        return { {}, allowed.error().message, false };
    if (!*allowed)
        return { {}, not_allowed + url, false };
    auto bytes = extension_host::http_get_bytes(http, url, allow_hosts);
    if (!bytes)
        return { {}, bytes.error().message, true };
    if (!verify_sha256_hex(*bytes, entry.sha256))
        return { {}, mismatch + url, false };
    return { std::move(*bytes), {}, false };
}

Attempt fetch_one(platform::HttpClient const& http, std::string const& url,
    extension_host::StoreEntry const& entry, std::vector<std::string> const& allow_hosts,
    std::string const& not_allowed, std::string const& mismatch)
{
    auto attempt = fetch_unredacted(http, url, entry, allow_hosts, not_allowed, mismatch);
    // Redacting here, after the attempt, covers each of its early returns at once.
    attempt.error = redact_url_in(std::move(attempt.error), url);
    return attempt;
}

} // namespace

std::string url_file_name(std::string_view url)
{
    // Query and fragment are cut first, because a slash inside them would otherwise be taken for
    // the last one: "/files/tool.bin?from=a/b" gives "tool.bin". A path ending in "/" leaves an
    // empty name and gets "artifact".
    auto path = url.substr(0, url.find_first_of("?#"));
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (trim_unicode_space(name).empty())
        return "artifact";
    return std::string(name);
}

// A name given by the entry wins over the one in the URL. The URL used is the primary one, even
// when the bytes came from the fallback.
std::string artifact_file_name(extension_host::StoreEntry const& entry)
{
    if (!is_blank(entry.file_name))
        return std::string(trim_unicode_space(*entry.file_name));
    return url_file_name(entry.asset_url);
}

// A blank working folder counts as none and selects "sidecar".
fs::path artifact_folder(fs::path const& pack_folder, std::optional<std::string> const& working_dir_rel)
{
    if (!is_blank(working_dir_rel))
        return pack_folder / path_from_utf8(trim_unicode_space(*working_dir_rel));
    return pack_folder / "sidecar";
}

Result<std::string> fetch_verified_artifact(platform::HttpClient const& http,
    extension_host::StoreEntry const& entry, std::vector<std::string> const& allow_hosts)
{
    auto primary = fetch_one(http, entry.asset_url, entry, allow_hosts,
        "store asset host not allow-listed: ", "store checksum mismatch for ");
    if (primary.bytes)
        return std::move(*primary.bytes);
    // Without a fallback the primary's error stands alone.
    if (is_blank(entry.asset_fallback_url))
        return Error { primary.error };
    std::string fallback(trim_unicode_space(*entry.asset_fallback_url));
    auto second = fetch_one(http, fallback, entry, allow_hosts,
        "store fallback host not allow-listed: ", "store checksum mismatch for fallback ");
    if (second.bytes)
        return std::move(*second.bytes);
    // When the fallback's transfer fails, both reasons are reported. A refused host or wrong
    // checksum of the fallback replaces the primary's error.
    if (second.transfer_failed)
        return Error { primary.error + "; fallback fetch failed: " + second.error };
    return Error { second.error };
}

Result<fs::path> download_dependency_artifact(DependencyHost const& host,
    extension_host::StoreEntry const& entry, std::vector<std::string> const& allow_hosts,
    fs::path const& pack_folder, std::optional<std::string> const& working_dir_rel)
{
    auto folder = artifact_folder(pack_folder, working_dir_rel);
    auto name = artifact_file_name(entry);
    // Fetching and verifying come before the write, so a failed download leaves an artifact
    // already installed untouched.
    auto bytes = QF_TRY(fetch_verified_artifact(host.http, entry, allow_hosts));
    auto path = QF_TRY(extension_host::write_file_atomically(folder, name, bytes));
    // A program of its own must be executable here; the owner alone may run it.
    QF_TRY_VOID(host.files.set_file_mode(path, 0700));
    return path;
}

// Missing, unreadable and altered files all answer false. The hash is taken anew on each call, so
// a changed checksum in the entry makes the old file stop matching.
bool installed_artifact_matches(extension_host::StoreEntry const& entry, fs::path const& pack_folder,
    std::optional<std::string> const& working_dir_rel)
{
    auto path = artifact_folder(pack_folder, working_dir_rel) / path_from_utf8(artifact_file_name(entry));
    std::error_code ec;
    // The error_code overload turns a file system error into false where the other one would
    // throw.
    if (!fs::is_regular_file(path, ec))
        return false;
    // An artifact may be larger than the usual whole-file limit; it is still only ever a regular file.
    auto bytes = read_user_file(path, std::numeric_limits<std::uint64_t>::max());
    // The outer test catches a failed read, the inner one a read that gave no content.
    if (!bytes || !*bytes)
        return false;
    return verify_sha256_hex(**bytes, entry.sha256);
}

} // namespace qf::managed_dependency
