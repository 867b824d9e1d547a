#pragma once

// The existence checks of the open commands: an empty path, or one holding a NUL byte, names nothing.

#include <string>
#include <sys/stat.h>

namespace qf::open_with {

// stat(2) through links.
inline bool stat_follow(std::string const& path, struct stat& st)
{
    return !path.empty() && path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0;
}

inline bool path_exists(std::string const& path)
{
    struct stat st { };
    return stat_follow(path, st);
}

} // namespace qf::open_with
