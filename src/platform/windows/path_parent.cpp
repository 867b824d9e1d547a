/*
 * Finds the parent by text alone, without asking the file system. prefix_length measures the part
 * that must never be split, then windows_parent_path divides the rest into component spans and
 * cuts the original text after the last but one. Spans hold offsets into the input, so the result
 * keeps the caller's own separators and spelling.
 */
#include "platform/windows/path_parent.h"

#include <vector>

namespace qf::platform::windows {

namespace {

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The length of the prefix and whether it is verbatim (only "\" separates after it).
size_t prefix_length(std::string_view p, bool& verbatim)
{
    verbatim = false;
    auto is_sep = [](char c) { return c == '\\' || c == '/'; };
    auto component_end = [&](size_t from, bool backslash_only) {
        while (from < p.size() && !(backslash_only ? p[from] == '\\' : is_sep(p[from])))
            ++from;
        return from;
    };
    if (p.starts_with("\\\\?\\")) {
        verbatim = true;
        auto rest = p.substr(4);
        if (rest.size() >= 4 && (rest.substr(0, 4) == "UNC\\" || rest.substr(0, 4) == "unc\\")) {
            // The server name starts at 8, the length of "\\?\UNC\"; the prefix ends after the
            // share, or at the end of the text if there is none.
            auto server_end = component_end(8, true);
            auto share_end = server_end < p.size() ? component_end(server_end + 1, true) : server_end;
            return share_end;
        }
        if (rest.size() >= 2 && is_letter(rest[0]) && rest[1] == ':')
            return 6;
        return component_end(4, true);
    }
    if (p.size() >= 4 && is_sep(p[0]) && is_sep(p[1]) && p[2] == '.' && is_sep(p[3]))
        return component_end(4, false);
    if (p.size() >= 2 && is_sep(p[0]) && is_sep(p[1])) {
        auto server_end = component_end(2, false);
        if (server_end == 2)
            return 0; // no server: not a UNC prefix
        auto share_end = server_end < p.size() ? component_end(server_end + 1, false) : server_end;
        return share_end;
    }
    if (p.size() >= 2 && is_letter(p[0]) && p[1] == ':')
        return 2;
    return 0;
}

} // namespace

std::optional<std::string> windows_parent_path(std::string_view path)
{
    bool verbatim = false;
    size_t const prefix = prefix_length(path, verbatim);
    auto is_sep = [&](char c) { return c == '\\' || (!verbatim && c == '/'); };
    size_t pos = prefix;
    bool has_root = pos < path.size() && is_sep(path[pos]);
    size_t const root_end = has_root ? pos + 1 : pos;
    struct Span {
        size_t begin, end;
    };
    std::vector<Span> components;
    pos = root_end;
    bool first = true;
    while (pos <= path.size()) {
        size_t end = pos;
        while (end < path.size() && !is_sep(path[end]))
            ++end;
        auto part = path.substr(pos, end - pos);
        // A leading "." survives only without prefix and root: "./a" has the parent ".", while
        // "C:\.\a" gives "C:\".
        bool keep = !part.empty() && (part != "." || (first && prefix == 0 && !has_root));
        if (keep)
            components.push_back({ pos, end });
        first = false;
        if (end >= path.size())
            break;
        pos = end + 1;
    }
    if (components.empty())
        return std::nullopt;
    // A single component leaves prefix and root: "C:\a" is cut at 3 to "C:\". With two, "a\b" is
    // cut at 1 to "a", without the separator.
    size_t cut = components.size() >= 2 ? components[components.size() - 2].end : root_end;
    if (cut == 0)
        return std::nullopt;
    return std::string(path.substr(0, cut));
}

} // namespace qf::platform::windows
