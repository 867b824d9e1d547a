#pragma once

// Where a symbolic link points, as the program shows it: the stored target joined onto the link's folder,
// with "." and ".." taken out where that names the same file, and the reason a target cannot be reached.

#include <filesystem>
#include <optional>
#include <string>

namespace qf {

// The stored target of a link; a relative one joined onto the link's folder ("." when it has none).
std::filesystem::path joined_link_target(
    std::filesystem::path const& link, std::filesystem::path const& stored);

// The path with "." components dropped and each ".." taken together with the folder before it, as long as
// that folder is a real folder (not a link, which ".." would leave by its target's parent) so that the
// shorter path names the same file as the kernel's reading of the whole one. Where one cannot be taken out
// the path comes back as it was; a trailing "/" is dropped (the root keeps its "/").
std::filesystem::path without_dot_segments(std::filesystem::path const& path);

// Why a link's target cannot be reached, from the error of reading it with links followed:
// "LINK_TARGET_LOOP" (the links form a loop, ELOOP), "LINK_TARGET_MISSING" (ENOENT, ENOTDIR),
// "LINK_TARGET_DENIED" (EACCES, EPERM), "LINK_TARGET_UNREADABLE" (any other error).
std::string link_target_error_code(int error_number);

} // namespace qf
