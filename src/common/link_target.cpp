/*
 * Joins a link's stored target onto its folder, shortens the result only where the file system
 * shows it still names the same file, and maps errno values to codes.
 */
#include "common/link_target.h"

#include <cerrno>
#include <sys/stat.h>

namespace qf {

std::filesystem::path joined_link_target(
    std::filesystem::path const& link, std::filesystem::path const& stored)
{
    if (!stored.is_relative())
        return stored;
    auto parent = link.parent_path();
    return (parent.empty() ? std::filesystem::path(".") : parent) / stored;
}

std::filesystem::path without_dot_segments(std::filesystem::path const& path)
{
    std::filesystem::path out;
    // The real folders put into `out` so far, in order; the rest of `out` is the root or a relative start.
    size_t named = 0;
    for (auto const& part : path) {
        auto const& text = part.native();
        if (text.empty() || text == ".")
            continue;
        if (text == "..") {
            // Must come before the folder test, since the root is not counted in `named`.
            if (out.has_root_directory() && out == out.root_path())
                continue; // "/.." is "/"
            struct stat st { };
            // lstat does not follow a link, so a link fails the folder test. With no named folder
            // left, as in "../a", there is nothing to remove.
            if (named == 0 || ::lstat(out.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                return path.native().size() > 1 && path.native().back() == '/' ? path.parent_path() : path;
            out = out.parent_path();
            --named;
            continue;
        }
        out /= part;
        if (part != path.root_path() && part != path.root_directory())
            ++named;
    }
    // "." or "a/.." can cancel out entirely; an empty path would name nothing.
    if (out.empty())
        return path;
    return out;
}

std::string link_target_error_code(int error_number)
{
    switch (error_number) {
    case ELOOP:
        return "LINK_TARGET_LOOP";
    case ENOENT:
    case ENOTDIR:
        return "LINK_TARGET_MISSING";
    case EACCES:
    case EPERM:
        return "LINK_TARGET_DENIED";
    default:
        return "LINK_TARGET_UNREADABLE";
    }
}

} // namespace qf
