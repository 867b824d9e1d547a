#pragma once

// Points of departure: the default folder, the parent of a path, %NAME% expansion, the user's standard
// folders, shell places, and the network shares.

#include "common/json.h"
#include "common/result.h"
#include "navigator/host.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qf::navigator {

Result<std::string> resolve_default_browse_path(NavigatorHost const& host);
std::optional<std::string> normalize_existing_dir(
    NavigatorHost const& host, std::filesystem::path const& path);
Result<std::optional<std::string>> navigator_parent(NavigatorHost const& host, std::string const& path);
// The parent of a path of this host's own form ("/" separated); nullopt for a root or an empty parent.
std::optional<std::string> posix_parent_path(std::string_view path);
std::string expand_path(std::string const& path);
// "$NAME" and "${NAME}" references of defined variables replaced by their values.
std::string expand_shell_references(std::string_view text);

struct UserFolders {
    std::string home;
    std::optional<std::string> desktop, documents, downloads, pictures, music, videos, onedrive;
};

std::optional<std::string> resolve_onedrive_folder(
    NavigatorHost const& host, std::filesystem::path const& home);
Result<UserFolders> resolve_user_folders(NavigatorHost const& host);
Json user_folders_json(UserFolders const& folders);

struct NetworkShare {
    std::string name;
    std::string path;
};

// The mapped shares: network file systems mounted here, named by the "net use" name rule of their remote
// name; `path` is the mount point, where this host browses them.
std::vector<NetworkShare> list_net_use_shares();
// The same from the text of /proc/self/mountinfo.
std::vector<NetworkShare> network_mounts_from_mountinfo(std::string_view mountinfo);
bool cmp_network_shares(NetworkShare const& a, NetworkShare const& b);
// Mapped shares first, then the computers; first spelling of a path (Unicode lower case) wins; sorted.
std::vector<NetworkShare> merge_network_shares(
    std::vector<NetworkShare> mapped, std::vector<std::string> const& computers);
Json network_shares_json(std::vector<NetworkShare> const& shares);

Result<Json> shell_places_worker(NavigatorHost const& host);

} // namespace qf::navigator
