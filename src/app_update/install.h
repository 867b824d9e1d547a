#pragma once

// Installing the release that a check reported: the feed again, the signed manifest's version, the
// package from an allowed mirror checked against the signed checksum, the hand-off to the desktop's
// software installer.

#include "app_update/manifest.h"
#include "common/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qf::platform {
class HttpClient;
class Programs;
} // namespace qf::platform

namespace qf::app_update {

struct DownloadedPackage {
    std::filesystem::path path;
    std::string label; // the serving mirror's host label
};

// Tries the preferred mirror first, then the others (duplicates left out). Each is streamed to a temporary
// file beside `path` with its SHA-256 computed on the way, and linked in under `path` only when the checksum
// matches; a failed or partial download leaves no file behind. Errors:
// "no download sources in manifest", "all sources failed: {label}: {why}; …".
Result<DownloadedPackage> download_update_package(platform::HttpClient const& http,
    std::filesystem::path const& path, std::vector<ManifestSource> const& mirrors,
    std::string const& preferred_label, std::string const& fallback_sha256,
    std::vector<std::string> const& allowed_hosts, std::vector<std::string> const& redirect_hosts);

// The per-user private folder that downloads go into: $XDG_CACHE_HOME/com.quenfold.app/qfd-update.
Result<std::filesystem::path> update_temp_root();

std::filesystem::path update_package_path(
    std::filesystem::path const& temp_root, std::string const& version, std::string const& file_name);

// Stops the processes the managed-dependency records say this program started; the stopped ids.
std::vector<std::string> stop_running_sidecars(
    platform::Programs const& programs, std::optional<std::filesystem::path> const& config_dir);

// True for the package types this host's software installer takes: ".deb", ".rpm", ".tar.gz".
bool is_host_update_package(std::string const& file_name);

// Opens the verified package with the desktop's default handler for its type (a ".deb" in the software
// installer); the package itself is never executed. The error says why no handler took it.
Result<void> hand_over_update_package(std::filesystem::path const& path);

struct InstallContext {
    std::string running_version;
    std::optional<std::filesystem::path> config_dir;
    platform::Programs const& programs; // stops the running sidecars before the hand-off
    platform::HttpClient const& http; // fetches the feed and the package
};

// The verified package on disk, and whether the desktop took it: a desktop without a handler for its type
// leaves it where it is, ready for the user's own installer, and says why.
struct StoredUpdatePackage {
    std::filesystem::path path;
    bool handed_over { false };
    std::string hand_off_error; // why no handler took it; empty when handed over
};

// Everything up to and including the hand-off. A failed hand-off is no failure of the installation: the
// package was downloaded, verified and stored. The program stays open.
Result<StoredUpdatePackage> install_update_worker(
    InstallContext const& context, std::string const& requested_version);

} // namespace qf::app_update
