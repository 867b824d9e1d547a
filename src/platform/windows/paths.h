#pragma once

// Windows path rules: the one stored and compared form of a path, and the volume root of a path.
// Pure text functions; nothing here touches a disk.

#include <optional>
#include <string>
#include <string_view>

namespace qf::platform::windows {

// Trims, turns "/" into "\" in rooted paths and plain text, drops trailing separators (never below a
// three-byte root), keeps letter case; URI text only loses its trailing "/".
std::string normalize_path(std::string_view text);

// normalize_path with ASCII A-Z folded to a-z.
std::string path_compare_key(std::string_view text);

// "X:\" (letter upper-cased) for a drive path, "\\server\share\" for a UNC path, nothing otherwise.
std::optional<std::string> volume_root_of_path(std::string_view text);

} // namespace qf::platform::windows
