#pragma once

// Path texts as this host compares them. Windows-form text (a drive letter and a colon, or a leading pair
// of slashes) follows the Windows rules so that stored data written on either host behaves alike; text
// that begins with a URI scheme keeps its slashes; anything else is a POSIX path, compared with case.

#include <string>
#include <string_view>

namespace qf::platform {
class PathRules;
}

namespace qf::folder_view {

enum class PathForm { Windows, Uri, Posix };

// The form of an already trimmed text.
PathForm path_form(std::string_view text);

// Trimmed; Windows form: "/" turned into "\" and trailing "\" dropped while longer than three characters
// (a drive root keeps its own); URI: trailing "/" dropped; POSIX: trailing "/" dropped except the root.
// The host's `paths` decide every form.
std::string normalize_path(platform::PathRules const& paths, std::string_view text);

// normalize_path with ASCII letters folded, except for POSIX paths, whose case matters here.
std::string path_compare_key(platform::PathRules const& paths, std::string_view text);

// Two normalised texts denote the same place: same bytes, or equal ignoring ASCII case where case does
// not matter (Windows form and URIs).
bool same_place(std::string_view a, std::string_view b);

} // namespace qf::folder_view
