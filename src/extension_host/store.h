#pragma once

// The pack store: the feed file that names the store manifest and the hosts allowed to serve it, the
// manifest's packs, and installing one of them from its download after its SHA-256 has been checked.
// Every transfer is https (plain http only to this machine) and every redirect hop is checked against the
// allow-list before it is followed.

#include "common/result.h"
#include "extension_host/pack_fs.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qf::extension_host {

struct FeedConfig {
    std::string manifest_url;
    std::string fallback_manifest_url;
    std::vector<std::string> allow_hosts;
};

struct StoreEntry {
    std::string pack_id;
    std::string artifact_version;
    std::string asset_url;
    std::string sha256;
    std::string base_url;
    std::optional<std::string> file_name;
    std::optional<std::string> platform;
    std::optional<std::string> asset_fallback_url;
};

struct PackEntry {
    std::string pack_id;
    std::string name;
    std::string version;
    std::string install_url;
    std::string sha256;
    std::optional<std::string> install_fallback_url;
};

struct StoreManifest {
    std::uint32_t schema { 1 };
    std::vector<StoreEntry> entries;
    std::vector<PackEntry> packs;
};

// managed-dependency-feed.json of the configuration folder; the empty configuration when it is missing
// or does not fit.
FeedConfig load_feed_config(std::filesystem::path const& config_folder);

// Parses and validates manifest text (schema 1, required texts not blank).
Result<StoreManifest> parse_store_manifest(std::string_view text);

// The manifest from the feed's URL (its fallback after a failure); none when no URL is configured.
Result<std::optional<StoreManifest>> fetch_store_manifest(
    platform::HttpClient const& http, FeedConfig const& feed);

// Whether the URL's host, as the HTTP client reads it, is on the allow-list; an error for a URL that
// cannot be used at all (another scheme, no host, plain http to another machine).
Result<bool> check_store_url_allowed(std::string const& url, std::vector<std::string> const& allow_hosts);

// GET into memory (at most max_bytes); every redirect target must pass check_store_url_allowed.
Result<std::string> http_get_bytes(platform::HttpClient const& http, std::string const& url,
    std::vector<std::string> const& allow_hosts, std::uint64_t max_bytes = 1ULL << 30);

// Writes <folder>/<name> complete or not at all; the name must be one plain file name.
Result<std::filesystem::path> write_file_atomically(
    std::filesystem::path const& folder, std::string const& name, std::string_view bytes);

struct InstallablePack {
    std::string pack_id;
    std::string name;
    std::string version;
    std::string install_url;
    std::string sha256;
    bool installed { false };
    std::optional<std::string> installed_version;
};

Result<std::vector<InstallablePack>> list_installable_packs(ExtensionHost const& host);
Result<PackInstallResult> install_pack_from_feed(ExtensionHost const& host, std::string const& pack_id);

} // namespace qf::extension_host
