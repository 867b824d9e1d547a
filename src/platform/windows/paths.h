#pragma once

// Windows path rules: the one stored and compared form of a path, and the volume root of a path.
// Pure text functions; nothing here touches a disk.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qf::platform::windows {

// Trims, turns "/" into "\" in rooted paths and plain text, drops trailing separators (never below a
// three-byte root), keeps letter case; URI text only loses its trailing "/".
std::string normalize_path(std::string_view text);

// normalize_path with ASCII A-Z folded to a-z.
std::string path_compare_key(std::string_view text);

// "X:\" (letter upper-cased) for a drive path, "\\server\share\" for a UNC path, nothing otherwise.
std::optional<std::string> volume_root_of_path(std::string_view text);

// Computer names of the Network folder's items: the part after a leading "\\" up to the next "\",
// trimmed; other names are skipped. Sorted bytewise, exact duplicates removed.
std::vector<std::string> network_computer_names(std::vector<std::string> const& parsing_names);

} // namespace qf::platform::windows
