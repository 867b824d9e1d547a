/*
 * Turns a configured feed into a list of installable packs, and one chosen feed entry into an
 * installed pack. Both paths take the configuration folder from the registry, load the feed
 * settings and fetch the manifest, with a fallback URL if the first attempt fails. Installing then
 * downloads the archive, compares its SHA-256 with the manifest, writes it to a private temporary
 * folder and passes that path to install_pack_from_source. The callers here check a URL's host
 * before the first request, and store_get checks the redirects that follow.
 */
#include "extension_host/store.h"

#include "common/app_paths.h"
#include "common/file_io.h"
#include "common/json_record.h"
#include "common/sha256.h"
#include "common/text.h"
#include "platform/http_client.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace qf::extension_host {

namespace fs = std::filesystem;

namespace {

using json_record::list_into;
using json_record::NODE_READER;
using json_record::optional_text_into;
using json_record::read_record;
using json_record::text_into;
using json_record::texts_into;

// 10 MiB, or 10,485,760 bytes; a larger manifest is reported as a failed read, not parsed in part.
constexpr std::uint64_t MANIFEST_MAX_BYTES = 10ULL * 1024 * 1024;

bool blank(std::string const& text) { return trim_unicode_space(text).empty(); }

std::string trimmed(std::string const& text) { return std::string(trim_unicode_space(text)); }

// The readers write straight into out through references. A required key must be present here,
// while a value that is present but blank is turned down later by parse_store_manifest.
Result<void> read_store_entry(JsonNode const& node, StoreEntry& out)
{
    return read_record(node, "struct StoreEntry",
        { { "packId", true, text_into(out.pack_id) },
            { "artifactVersion", true, text_into(out.artifact_version) },
            { "assetUrl", true, text_into(out.asset_url) }, { "sha256", true, text_into(out.sha256) },
            { "baseUrl", false, text_into(out.base_url) },
            { "fileName", false, optional_text_into(out.file_name) },
            { "platform", false, optional_text_into(out.platform) },
            { "assetFallbackUrl", false, optional_text_into(out.asset_fallback_url) } });
}

Result<void> read_pack_entry(JsonNode const& node, PackEntry& out)
{
    return read_record(node, "struct PackEntry",
        { { "packId", true, text_into(out.pack_id) }, { "name", true, text_into(out.name) },
            { "version", true, text_into(out.version) }, { "installUrl", true, text_into(out.install_url) },
            { "sha256", true, text_into(out.sha256) },
            { "installFallbackUrl", false, optional_text_into(out.install_fallback_url) } });
}

// One GET with every redirect hop checked against the allow-list; the body at most max_bytes. The
// error names the step: `read` when the reply came but its body could not be taken whole.
struct StoreReply {
    bool ok { false };
    // Set only when the body exceeds its limit; callers use it to word the error as a read or a
    // fetch failure.
    bool read_failed { false };
    std::string body;
    std::string error;
};

// The starting URL is not checked here, so callers must do that first. The body is filled only
// when ok is true; otherwise error says why.
StoreReply store_get(platform::HttpClient const& http, std::string const& url,
    std::vector<std::string> const& allow_hosts, std::uint64_t max_bytes)
{
    platform::HttpRequest request;
    request.url = url;
    request.max_body_bytes = max_bytes;
    request.max_redirects = 10;
    request.timeout = std::chrono::minutes(10);
    // Keeps the reason for a refusal, because the callback can only answer yes or no to the
    // client.
    std::string refused;
    request.allow_redirect = [&](std::string const& next) {
        auto allowed = check_store_url_allowed(next, allow_hosts);
        // The check has three results: an error for an unusable URL, false for a host not on the
        // list, and true. Only the last lets the redirect go on.
        if (allowed && *allowed)
            return true;
        refused = allowed ? "store redirect host not allow-listed: " + next : allowed.error().message;
        return false;
    };
    auto response = http.perform(request);
    StoreReply reply;
    switch (response.outcome) {
    case platform::HttpOutcome::Done:
        // A completed exchange still fails on a status of 400 or more: a 404 page becomes the
        // error "HTTP status 404" and its body is dropped.
        if (response.status >= 400) {
            reply.error = "HTTP status " + std::to_string(response.status);
            return reply;
        }
        reply.ok = true;
        reply.body = std::move(response.body);
        return reply;
    case platform::HttpOutcome::TooLarge:
        reply.read_failed = true;
        reply.error = "body larger than " + std::to_string(max_bytes) + " bytes";
        return reply;
    case platform::HttpOutcome::RedirectRefused:
        // If refused is empty, the callback turned nothing down, so the client's own error is
        // used.
        reply.error = refused.empty() ? response.error : refused;
        return reply;
    default:
        reply.error = response.error;
        return reply;
    }
}

Result<StoreManifest> fetch_manifest_attempt(platform::HttpClient const& http, std::string const& label,
    std::string const& url, FeedConfig const& feed)
{
    auto allowed = QF_TRY(check_store_url_allowed(url, feed.allow_hosts));
    if (!allowed)
        return Error { "feed " + label + " host not allow-listed: " + url };
    auto response = store_get(http, url, feed.allow_hosts, MANIFEST_MAX_BYTES);
    if (!response.ok) {
        if (response.read_failed)
            return Error { "store manifest read (" + url + "): " + response.error };
        return Error { "store manifest fetch (" + url + "): " + response.error };
    }
    // Checked before parsing, so damaged bytes are reported as a read failure, not as a JSON
    // error.
    if (!is_valid_utf8(response.body))
        return Error { "store manifest read (" + url + "): stream did not contain valid UTF-8" };
    return parse_store_manifest(response.body);
}

} // namespace

// A file that is absent, unreadable or malformed gives an empty configuration. With no manifest
// URL in it, fetch_store_manifest then returns no manifest and makes no request.
FeedConfig load_feed_config(fs::path const& config_folder)
{
    auto text = read_whole_file(config_folder / "managed-dependency-feed.json");
    if (!text)
        return {};
    auto root = read_json_tree(*text, { .duplicates = JsonDuplicates::Keep });
    if (!root)
        return {};
    FeedConfig feed;
    auto read = read_record(*root, "struct FeedConfig",
        { { "manifestUrl", false, text_into(feed.manifest_url) },
            { "fallbackManifestUrl", false, text_into(feed.fallback_manifest_url) },
            { "allowHosts", false, texts_into(feed.allow_hosts) } });
    // Returns a fresh configuration, not feed, because the readers may have filled some fields
    // before one failed, for instance a manifest URL followed by a malformed host list.
    if (!read)
        return {};
    return feed;
}

Result<StoreManifest> parse_store_manifest(std::string_view text)
{
    // The lambda gathers the early returns of QF_TRY in one place, so structural errors share the
    // prefix added below.
    auto parsed = [&]() -> Result<StoreManifest> {
        auto root = QF_TRY(read_json_tree(text, { .duplicates = JsonDuplicates::Keep }));
        StoreManifest manifest;
        auto read_schema = [&](JsonNode const& node) -> Result<void> {
            auto schema = NODE_READER.unsigned_integer(node, UINT32_MAX, "u32");
            if (!schema)
                return schema.error();
            // The reader was given UINT32_MAX as its upper bound, so the narrowing loses nothing.
            manifest.schema = static_cast<std::uint32_t>(*schema);
            return {};
        };
        QF_TRY_VOID(read_record(root, "struct StoreManifest",
            { { "schema", true, read_schema },
                { "entries", false, list_into(manifest.entries, read_store_entry) },
                { "packs", false, list_into(manifest.packs, read_pack_entry) } }));
        return manifest;
    }();
    if (!parsed)
        return Error { "store manifest parse: " + parsed.error().message };
    auto& manifest = *parsed;
    if (manifest.schema != 1)
        return Error { "store manifest schema " + std::to_string(manifest.schema)
            + " unsupported (expected 1)" };
    // One incomplete entry fails the whole manifest; entries are not skipped one by one.
    for (auto const& entry : manifest.entries)
        if (blank(entry.pack_id) || blank(entry.artifact_version) || blank(entry.asset_url)
            || blank(entry.sha256))
            return Error { "store manifest entry '" + entry.pack_id + "' missing required fields" };
    for (auto const& pack : manifest.packs)
        if (blank(pack.pack_id) || blank(pack.name) || blank(pack.version) || blank(pack.install_url)
            || blank(pack.sha256))
            return Error { "store manifest pack '" + pack.pack_id + "' missing required fields" };
    return manifest;
}

// No value means that no primary URL is configured, which is not an error; a fallback URL alone is
// not used. A failed primary attempt of any kind, including a refused host or a parse error, leads
// to the fallback.
Result<std::optional<StoreManifest>> fetch_store_manifest(
    platform::HttpClient const& http, FeedConfig const& feed)
{
    auto primary = trimmed(feed.manifest_url);
    if (primary.empty())
        return std::optional<StoreManifest> {};
    auto first = fetch_manifest_attempt(http, "manifest", primary, feed);
    if (first)
        return std::optional<StoreManifest> { std::move(*first) };
    auto fallback = trimmed(feed.fallback_manifest_url);
    // Without a fallback the first error is returned. With one, the first error is dropped and the
    // second attempt alone decides the result.
    if (fallback.empty())
        return first.error();
    auto second = QF_TRY(fetch_manifest_attempt(http, "fallback manifest", fallback, feed));
    return std::optional<StoreManifest> { std::move(second) };
}

// An error means the URL cannot be used at all; false means it is well formed but its host is not
// listed. Callers word these two cases differently.
Result<bool> check_store_url_allowed(std::string const& url, std::vector<std::string> const& allow_hosts)
{
    auto text = ascii_lower(trim_unicode_space(url));
    bool plain_http = text.starts_with("http://");
    if (!plain_http && !text.starts_with("https://"))
        return Error { "store url not http(s): " + url };
    // The host as written (after any user information, before any port) must be there, and the host the
    // HTTP client will contact is the one compared, so an unusual URL cannot show one host to this check
    // and another to the client.
    auto rest = std::string_view(text).substr(plain_http ? 7 : 8);
    // From "u@host:8443/a" this takes "u@host:8443", then drops the user part, then the port,
    // which leaves "host". The written host is tested only for being empty, so cutting a bracketed
    // IPv6 address at its first colon does no harm.
    auto authority = rest.substr(0, rest.find('/'));
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    auto written_host = authority.substr(0, authority.find(':'));
    auto parts = platform::parse_http_url(trimmed(url));
    if (written_host.empty() || !parts || parts->host.empty())
        return Error { "store url missing host: " + url };
    auto name = ascii_lower(parts->host);
    // Plain HTTP is accepted for loopback hosts alone, and such a host must still appear in the
    // allow-list below.
    if (plain_http && !platform::is_loopback_host(name))
        return Error { "store url must use https unless it is on this machine: " + url };
    for (auto const& entry : allow_hosts) {
        auto allowed = ascii_lower(trim_unicode_space(entry));
        // A blank entry must not take part: its suffix would be a lone ".", which matches any name
        // written with a trailing dot.
        if (allowed.empty())
            continue;
        // The added dot keeps the match on whole labels: the entry "b.c" admits "b.c" and "a.b.c",
        // but not "ab.c".
        if (name == allowed || (name.size() > allowed.size() && name.ends_with("." + allowed)))
            return true;
    }
    // An empty allow-list therefore admits no host.
    return false;
}

// Checks redirects but not the given URL, which the caller must have passed through
// check_store_url_allowed.
Result<std::string> http_get_bytes(platform::HttpClient const& http, std::string const& url,
    std::vector<std::string> const& allow_hosts, std::uint64_t max_bytes)
{
    auto response = store_get(http, url, allow_hosts, max_bytes);
    if (!response.ok) {
        if (response.read_failed)
            return Error { "store asset read (" + url + "): " + response.error };
        return Error { "store asset fetch (" + url + "): " + response.error };
    }
    // The explicit move is needed because a member of a local is not moved implicitly on return.
    return std::move(response.body);
}

Result<fs::path> write_file_atomically(
    fs::path const& folder, std::string const& name, std::string_view bytes)
{
    // The name must stay a single component, so that the joined path lies directly in folder:
    // "../x.zip" is refused for its slash. A NUL would cut the path short in system calls.
    if (name.empty() || name == "." || name == ".." || name.find_first_of("\\/:") != std::string::npos
        || name.find('\0') != std::string::npos)
        return Error { "store file name is not a plain file name: '" + name + "'" };
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return Error { "store create dir: " + os_error_text(ec.value()) };
    // An unnamed temporary file until the rename: a kill midway leaves nothing in the folder.
    auto target = folder / name;
    // Mode 0600 leaves the file readable and writable by its owner only.
    auto written = replace_file(target, bytes,
        ReplaceFile { .error_prefix = "store write tmp: ",
            .commit_error_prefix = "store rename onto artifact: ",
            .mode = 0600 });
    if (!written)
        return written.error();
    return target;
}

Result<std::vector<InstallablePack>> list_installable_packs(ExtensionHost const& host)
{
    auto host_dir = QF_TRY(host.registry.dir());
    auto manifest = QF_TRY(fetch_store_manifest(host.http, load_feed_config(host_dir)));
    std::vector<InstallablePack> rows;
    if (!manifest)
        return rows;
    // Versions are copied after the download, so the status lock is not held during network work.
    std::map<std::string, std::string> installed;
    host.registry.with_statuses([&](StatusMap& statuses) {
        for (auto const& [id, status] : statuses)
            installed[id] = status.version;
    });
    for (auto const& pack : manifest->packs) {
        InstallablePack row { pack.pack_id, pack.name, pack.version, pack.install_url, pack.sha256, false,
            {} };
        // Any registered status counts as installed, including disabled and crashed ones. The
        // feed's version and the installed one are given side by side without comparing them.
        if (auto found = installed.find(pack.pack_id); found != installed.end()) {
            row.installed = true;
            row.installed_version = found->second;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

Result<PackInstallResult> install_pack_from_feed(ExtensionHost const& host, std::string const& pack_id)
{
    auto host_dir = QF_TRY(host.registry.dir());
    auto feed = load_feed_config(host_dir);
    auto manifest = QF_TRY(fetch_store_manifest(host.http, feed));
    if (!manifest)
        return Error { "extension_host: no feed manifest configured" };
    // Points into manifest, which must outlive each use of attempt below. If the feed repeats an
    // id, its first entry wins.
    PackEntry const* entry = nullptr;
    for (auto const& pack : manifest->packs) {
        if (pack.pack_id == pack_id) {
            entry = &pack;
            break;
        }
    }
    if (!entry)
        return Error { "pack '" + pack_id + "' not in feed manifest" };

    // Tries one URL in a fixed order: host check, download, checksum. The flag is true only when
    // the download itself failed, which later decides how the two errors are combined.
    auto attempt
        = [&](std::string const& url, std::string const& refused,
              std::string const& mismatch) -> std::pair<Result<std::string>, bool /* fetch failed */> {
        auto allowed = check_store_url_allowed(url, feed.allow_hosts);
        if (!allowed)
            return { allowed.error(), false };
        if (!*allowed)
            return { Error { refused + url }, false };
        auto body = http_get_bytes(host.http, url, feed.allow_hosts);
        if (!body)
            return { body.error(), true };
        // Both URLs are held to the same checksum, so a fallback must serve exactly the same
        // bytes.
        if (!verify_sha256_hex(*body, entry->sha256))
            return { Error { mismatch + url }, false };
        return { std::move(*body), false };
    };
    auto [body, primary_fetch_failed]
        = attempt(entry->install_url, "store asset host not allow-listed: ", "store checksum mismatch for ");
    (void)primary_fetch_failed;
    // Any primary failure leads here, a checksum mismatch as much as a network error.
    if (!body) {
        auto fallback = trimmed(entry->install_fallback_url.value_or(""));
        if (fallback.empty())
            return body.error();
        auto [second, fetch_failed] = attempt(
            fallback, "store fallback host not allow-listed: ", "store checksum mismatch for fallback ");
        if (!second) {
            // Both messages are joined only if the fallback download failed; a refused host or
            // wrong checksum there is reported alone.
            if (fetch_failed)
                return Error { body.error().message + "; fallback fetch failed: " + second.error().message };
            return second.error();
        }
        body = std::move(second);
    }

    // A private folder of this user, unique to this installation.
    static std::atomic<unsigned> s_counter { 0 };
    auto base = resolve_runtime_dir();
    if (!base)
        return Error { "extension_host: pack tmp dir: " + base.error().message };
    // The process id separates running processes and the counter separates installs within one:
    // process 4242 begins with "qfd-pack-install-4242-1".
    auto folder
        = *base / ("qfd-pack-install-" + std::to_string(::getpid()) + "-" + std::to_string(++s_counter));
    std::error_code ec;
    // Clears what an ended process with the same id may have left. Its error is not examined,
    // because mkdir fails if the folder still exists.
    fs::remove_all(folder, ec);
    // Unlike create_directories, mkdir refuses an existing path, so success means the folder is
    // new and was created with owner-only access.
    if (::mkdir(folder.c_str(), 0700) != 0)
        return Error { "extension_host: pack tmp dir: " + os_error_text(errno) };
    auto archive = write_file_atomically(folder, pack_id + ".zip", *body);
    if (!archive) {
        fs::remove_all(folder, ec);
        return archive.error();
    }
    // The archive must stay in place until this returns; the folder is then removed whether or not
    // the install succeeded, and a cleanup error does not replace the result.
    auto result = install_pack_from_source(host, path_to_utf8(*archive));
    fs::remove_all(folder, ec);
    return result;
}

} // namespace qf::extension_host
