#include "navigator/path_guard.h"

#include "common/text.h"

#include <string>

namespace qf::navigator {

Result<void> ensure_native_path(std::string_view path)
{
    auto trimmed = trim_unicode_space(path);
    if (trimmed.empty())
        return Error { "Path must not be empty" };
    // A NUL byte cannot name anything on this host and would cut the path short in a system call.
    if (trimmed.find('\0') != std::string_view::npos)
        return Error { "Path must not contain NUL characters" };
    auto lower = ascii_lower(trimmed);
    if (lower.size() >= 7 && lower.starts_with("zolt://"))
        return Error { "navigator_list rejects zolt:// paths; Kernel browse uses native OS paths only" };
    auto scheme = lower.find("://");
    if (scheme == std::string::npos)
        return {};
    auto first = lower[0];
    if (scheme == 1 && first >= 'a' && first <= 'z')
        return {}; // a drive letter, as in C://Windows
    return Error { "navigator_list rejects URI scheme paths for Kernel browse: " + std::string(trimmed) };
}

} // namespace qf::navigator
