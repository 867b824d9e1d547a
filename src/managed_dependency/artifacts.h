#pragma once

// Artifact files of managed dependencies: where one lies in its pack, its file name, the verified download
// (primary URL, then the fallback), and whether the stored file is the store's artifact.

#include "common/result.h"
#include "extension_host/store.h"
#include "managed_dependency/host.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qf::managed_dependency {

// The last path segment before "?" or "#", untrimmed and not decoded; "artifact" when it is blank.
std::string url_file_name(std::string_view url);
// The entry's trimmed fileName when it is not blank, else url_file_name of its assetUrl.
std::string artifact_file_name(extension_host::StoreEntry const& entry);
// <pack>/<trimmed workingDirRel, or "sidecar">.
std::filesystem::path artifact_folder(
    std::filesystem::path const& pack_folder, std::optional<std::string> const& working_dir_rel);

// The bytes whose SHA-256 is the entry's, fetched over `http`; nothing is written.
Result<std::string> fetch_verified_artifact(platform::HttpClient const& http,
    extension_host::StoreEntry const& entry, std::vector<std::string> const& allow_hosts);
// Fetches, verifies and stores the artifact in its folder (complete or not at all); the stored path.
Result<std::filesystem::path> download_dependency_artifact(DependencyHost const& host,
    extension_host::StoreEntry const& entry, std::vector<std::string> const& allow_hosts,
    std::filesystem::path const& pack_folder, std::optional<std::string> const& working_dir_rel);
// True when the stored artifact's SHA-256 is the entry's; a missing or unreadable file does not match.
bool installed_artifact_matches(extension_host::StoreEntry const& entry,
    std::filesystem::path const& pack_folder, std::optional<std::string> const& working_dir_rel);

} // namespace qf::managed_dependency
