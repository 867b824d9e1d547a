#pragma once

// Path texts of member folders and tabs: the normal form and comparison key of the host's path rules, and the
// helpers that work on lists of them. POSIX paths keep "/" and compare case-sensitively; text in Windows
// form follows the Windows rules, so documents written on either host compare as their owner expects.

#include <string>
#include <string_view>
#include <vector>

namespace qf::platform {
class PathRules;
}

namespace qf::work_groups {

std::string normalize_path(platform::PathRules const& rules, std::string_view path);
// The normal form, ASCII-lower-cased where the host compares without case; empty for blank text.
std::string path_compare_key(platform::PathRules const& rules, std::string_view path);

// Normal forms of the paths, dropping blank ones and repeated keys (the first one wins), order kept.
std::vector<std::string> dedupe_paths_by_key(
    platform::PathRules const& rules, std::vector<std::string> const& paths);
// True when the path's key is not empty and equals the key of some element.
bool path_matches_any(
    platform::PathRules const& rules, std::string_view path, std::vector<std::string> const& paths);
// The text after the last "/" or "\" once trailing separators are dropped (backslashes count as slashes).
std::string path_last_component(std::string_view path);

} // namespace qf::work_groups
