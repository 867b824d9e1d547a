#pragma once

// Path rules shared by every subsystem, for the host we run on.

#include <filesystem>
#include <optional>
#include <string_view>

namespace qf::platform {

// True when the text begins with a URI scheme followed by "://" ("zolt://x", "qfd://guide").
bool looks_like_uri_scheme(std::string_view text);

// A drive letter and ":" ("C:", "c:\x", "C:folder"), or a leading "\\" or "//".
bool is_windows_form(std::string_view text);

// The path in a text as the back end takes it. Windows-form and URI text is trimmed of Unicode white space
// at both ends. A POSIX path keeps its end: a name may end with a blank here, and trimming it would act
// on another file; only white space before a leading "/" goes. Text of white space alone is empty.
std::string_view trim_path_text(std::string_view text);

// Looks a program up: a name with a "/" is taken as a path; a bare name is searched on PATH.
// Only existing regular files that we may execute are answered.
std::optional<std::filesystem::path> find_in_path(std::string_view name);

} // namespace qf::platform
