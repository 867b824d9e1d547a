#pragma once

// What a symbolic link or a ".lnk" shortcut file points to.

#include "common/json.h"
#include "common/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace qf::preview_bridge {

struct LinkInfo {
    std::string kind; // "symlink" or "shortcut"
    std::optional<std::string> target;
    bool target_exists { false };
    std::optional<std::string> target_kind; // "dir", "file"
    std::optional<std::string> target_dir;
    bool target_dir_exists { false };
    std::optional<std::string> target_error; // why the target cannot be reached (link_target_error_code)
};

// A symbolic link's target (a relative one joined onto the link's folder, "." and ".." taken out where that
// names the same file); none for anything else or when the target cannot be read.
std::optional<LinkInfo> read_link_info(std::string const& path);

// The target stored in a ".lnk" file (possibly empty), or the error text.
Result<std::string> resolve_shortcut_target(std::string const& path);

LinkInfo build_link_info(std::string kind, std::string const& target);
// The same, for a target shown as `target` and read at `probe` (a link's stored target as the kernel
// follows it).
LinkInfo build_link_info(std::string kind, std::string const& target, std::string const& probe);
LinkInfo shortcut_link_info(std::string const& target);

// The value of the "link" entry: null or the record with its keys in order.
Json link_info_json(std::optional<LinkInfo> const& info);

// The target of a shell link file's bytes: LinkInfo's local base path (or network share) with its common
// suffix, preferring the Unicode forms; empty when the link carries no file-system path.
Result<std::string> parse_shell_link(std::string_view bytes);

} // namespace qf::preview_bridge
