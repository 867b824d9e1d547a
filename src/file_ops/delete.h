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
// The undo of a replace: each path gets back the newest item the trash holds of it, and what holds the
// path now goes to the trash in its place. Paths of which the trash holds nothing are passed over.
Result<std::vector<std::string>> restore_replacing(
    std::vector<std::string> const& paths, platform::RecycleBinAdapter* adapter);
// What becomes of an old entry that a replace pushed out when the trash does not take it: removed (the
// caller agreed to that), or kept beside its old name as "{stem} (replaced){ext}" so that nothing is lost.
enum class WithoutTrash { Remove, KeepBeside };
// An old entry that a replace moved aside to `aside`: to the trash as deleted from `original`, so that an
// undo can bring it back; otherwise as `without_trash` says. True when it went to the trash; `kept_as` gets
// the name it was kept under beside its old one, if it was.
bool drop_replaced_entry(platform::RecycleBinAdapter* trash, std::string const& aside,
    std::string const& original, WithoutTrash without_trash = WithoutTrash::Remove,
    std::string* kept_as = nullptr);
// The start-up sweep of working names (sweep_working_folders): what a killed replace parked goes back to its
// free name or to `trash` under its original path, never removed; without a trash it stays parked.
void sweep_working_names(platform::RecycleBinAdapter* trash);
std::vector<std::string> paths_without_recycle_bin(
    std::vector<std::string> const& paths, platform::RecycleBinAdapter* adapter);

inline constexpr char const* TRASH_UNAVAILABLE = "File trash is unavailable on this host";

} // namespace qf::file_ops
