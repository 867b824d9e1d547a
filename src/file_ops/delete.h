#pragma once

// Deleting entries: to the trash with the link-only fallback, permanently, and restoring from the trash.

#include "common/result.h"
#include "platform/recycle_bin.h"

#include <string>
#include <vector>

namespace qf::platform {
class PathRules;
}

namespace qf::file_ops {

// The paths answered are in the display spelling of the host's `rules`.

// Removes a link itself, or a file or tree (links inside are removed as links).
Result<void> delete_entry_permanently(std::string const& path);
Result<void> delete_link_only(std::string const& path);

Result<std::vector<std::string>> delete_to_recycle_bin(platform::PathRules const& rules,
    std::vector<std::string> const& paths, platform::RecycleBinAdapter* adapter);
Result<std::vector<std::string>> delete_permanently(
    platform::PathRules const& rules, std::vector<std::string> const& paths);
// An item whose original path is taken stays in the trash and fails the restore with "already exists",
// unless `keep_both`: then it comes back beside that entry under a copy name.
Result<std::vector<std::string>> restore_from_recycle_bin(
    std::vector<std::string> const& paths, platform::RecycleBinAdapter* adapter, bool keep_both = false);
std::vector<std::string> paths_without_recycle_bin(
    std::vector<std::string> const& paths, platform::RecycleBinAdapter* adapter);

inline constexpr char const* TRASH_UNAVAILABLE = "File trash is unavailable on this host";

} // namespace qf::file_ops
