/*
 * Checks path text and entry names, picks free names, compares places and recognises volume roots
 * for file operations on a POSIX host. Raw path text passes through ensure_native_path before the
 * require_existing functions ask the file system about it. Splitting, joining and taking parents
 * work on the text alone, while the comparisons add stat or realpath where links can give one
 * place two spellings. No state is kept between calls and nothing on disk is changed, so an answer
 * about the disk holds only for the moment it was taken.
 */
#include "file_ops/paths.h"

#include "common/text.h"
#include "platform/paths.h"
#include "platform/platform_adapter.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace qf::file_ops {

namespace {

// Decides whether a backslash separates components. "C:/x", "C:\x" and anything starting with two
// slashes or two backslashes qualify; a bare "C:" does not, so path_components tests for that
// itself.
bool is_windows_form(std::string_view text)
{
    if (text.size() >= 3 && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'))
        && text[1] == ':' && (text[2] == '/' || text[2] == '\\'))
        return true;
    return text.starts_with("\\\\") || text.starts_with("//");
}

bool is_drive_letter_prefix(std::string_view component)
{
    return component.size() == 2 && component[1] == ':'
        && ((component[0] >= 'A' && component[0] <= 'Z') || (component[0] >= 'a' && component[0] <= 'z'));
}

// Recurses upward until realpath succeeds, then joins the missing names back on: if /a links to /x
// and holds no b, "/a/b/c" becomes "/x/b/c". The text comes back unchanged once no parent or final
// name is left to split off.
std::string resolved_or_self(std::string const& path)
{
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer))
        return buffer;
    // A missing tail: resolve the deepest existing folder and keep the rest.
    auto parent = parent_path(path);
    auto name = final_name(path);
    if (parent && name && !parent->empty() && *parent != path)
        return join_path(resolved_or_self(*parent), *name);
    return path;
}

} // namespace

// Checks the trimmed text but returns no path, so callers trim again for the value they use.
Result<void> ensure_native_path(std::string_view raw)
{
    auto text = platform::trim_path_text(raw);
    if (text.empty())
        return Error { "Path must not be empty" };
    if (text.find('\0') != std::string_view::npos)
        return Error { "Path must not contain NUL characters" };
    auto lower = ascii_lower(text);
    if (lower.starts_with("zolt://"))
        return Error { "navigator_list rejects zolt:// paths; Kernel browse uses native OS paths only" };
    auto at = lower.find("://");
    if (at == std::string::npos)
        return {};
    if (at == 1 && ((lower[0] >= 'a' && lower[0] <= 'z')))
        return {};
    return Error { "navigator_list rejects URI scheme paths for Kernel browse: " + std::string(text) };
}

// Follows links, so a dangling link counts as missing. The answer is the trimmed text, while the
// error quotes the text as given.
Result<std::string> require_existing_path(std::string_view text)
{
    QF_TRY_VOID(ensure_native_path(text));
    std::string trimmed(platform::trim_path_text(text));
    if (!exists_followed(trimmed))
        return Error { "Path does not exist: " + std::string(text) };
    return trimmed;
}

Result<std::string> require_existing_dir(std::string_view text)
{
    auto path = QF_TRY(require_existing_path(text));
    if (!is_dir_followed(path))
        return Error { "Path is not a directory: " + std::string(text) };
    return path;
}

// Unlike require_existing_path this accepts a dangling link, so that the link itself can be the
// target of an operation.
Result<std::string> require_existing_target(std::string_view text)
{
    QF_TRY_VOID(ensure_native_path(text));
    std::string trimmed(platform::trim_path_text(text));
    if (!exists_unfollowed(trimmed) && !exists_followed(trimmed))
        return Error { "Path does not exist: " + std::string(text) };
    return trimmed;
}

// Applies Windows naming rules on this host too. Trimming serves only the tests; an accepted name
// is returned untouched.
Result<std::string> validate_file_name(std::string_view name)
{
    if (name == "." || name == "..")
        return Error { "Name is not allowed" };
    if (name.empty())
        return Error { "Name must not be empty" };
    auto trimmed = trim_unicode_space(name);
    if (trimmed.empty())
        return Error { "Name must not be empty" };
    for (char c : name) {
        // NUL would cut the name short at the system call.
        if (c == '/' || c == '\\' || c == '*' || c == ':' || c == '?' || c == '"' || c == '<' || c == '>'
            || c == '|' || c == '\0')
            return Error { "Name contains invalid characters" };
    }
    // Only the part before the first dot counts, in any case: "Con.tar.gz" gives "con" and is
    // refused. COM and LPT are reserved with the digits 1 to 9, so "com0" and "com10" pass.
    auto stem = ascii_lower(trimmed.substr(0, trimmed.find('.')));
    if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul"
        || (stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '1'
            && stem[3] <= '9'))
        return Error { "Name is reserved by Windows" };
    // Dots and blanks alone name nothing a person means.
    if (trimmed.find_first_not_of(". ") == std::string_view::npos)
        return Error { "Name is not allowed" };
    // On this host a blank or a dot at either end is part of the name: trimming it would name another
    // entry, so the name is used byte for byte.
    return std::string(name);
}

// Tries the plain name, then the marked one, then numbers. With the mark " - Copy", a.txt leads to
// "a - Copy.txt" and then "a - Copy (2).txt"; with an empty mark the first alternative is already
// "(2)", so counting goes on from 3. The name is looked up, not reserved.
std::string next_free_path(std::string const& folder, std::string const& name, std::string const& stem,
    std::string const& mark, std::string const& extension)
{
    // A dangling link holds its name too: a new entry must never land on it.
    auto taken = [](std::string const& path) { return exists_unfollowed(path); };
    auto first = join_path(folder, name);
    if (!taken(first))
        return first;
    auto candidate = join_path(folder, fit_name(stem, mark + (mark.empty() ? " (2)" : ""), extension));
    for (unsigned long n = mark.empty() ? 3 : 2; taken(candidate); ++n)
        candidate = join_path(folder, fit_name(stem, mark + " (" + std::to_string(n) + ")", extension));
    return candidate;
}

std::string next_copy_name(std::string const& folder, std::string const& name)
{
    std::string stem = name, extension;
    auto dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension, so ".bashrc" becomes ".bashrc - Copy".
    // Only the last dot splits: "a.tar.gz" becomes "a.tar - Copy.gz".
    if (dot != std::string::npos && dot != 0 && name != "..") {
        stem = name.substr(0, dot);
        extension = name.substr(dot);
    }
    return next_free_path(folder, name, stem, " - Copy", extension);
}

std::string next_numbered_name(std::string const& folder, std::string const& name)
{
    return next_free_path(folder, name, name, "", "");
}

// Gives the form that path comparisons use: a leading "/" is kept as its own component to tell
// absolute from relative, and empty and "." parts vanish. ".." stays, because dropping it with its
// predecessor could be wrong across a link. "/a//./b" gives "/", "a", "b".
std::vector<std::string> path_components(std::string_view path)
{
    // Elsewhere a backslash is an ordinary name character, so "/a\b" keeps "a\b" as one component.
    bool windows = is_windows_form(path) || (path.size() >= 2 && is_drive_letter_prefix(path.substr(0, 2)));
    std::vector<std::string> parts;
    if (!path.empty() && (path[0] == '/' || (windows && path[0] == '\\')))
        parts.emplace_back("/");
    std::string current;
    auto flush = [&] {
        if (!current.empty() && current != ".")
            parts.push_back(current);
        current.clear();
    };
    for (char c : path) {
        if (c == '/' || (windows && c == '\\'))
            flush();
        else
            current.push_back(c);
    }
    flush();
    if (windows && parts.size() > (parts.empty() || parts[0] != "/" ? 0u : 1u)) {
        // Drive letters compare without regard to case, so "C:\Users" and "c:/Users" both give
        // "c:", "Users". Other components keep their case.
        for (auto& part : parts) {
            if (is_drive_letter_prefix(part)) {
                part = ascii_lower(part);
                break;
            }
        }
    }
    return parts;
}

// Fails as soon as the walk climbs below zero, even if later parts would descend again. From 0,
// "a/../b" runs 1, 0, 1 and answers 1, while "a/../../b" reaches -1 and answers nothing.
std::optional<long> find_depth_after_walk(std::string_view relative, long start_depth)
{
    auto depth = start_depth;
    size_t start = 0;
    while (start <= relative.size()) {
        auto end = std::min(relative.find('/', start), relative.size());
        auto part = relative.substr(start, end - start);
        if (part == "..") {
            if (--depth < 0)
                return std::nullopt;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        start = end + 1;
    }
    return depth;
}

bool same_path(std::string_view a, std::string_view b) { return path_components(a) == path_components(b); }

// Device and inode together identify a folder, whatever links lead to it. An empty path means the
// current folder, matching what parent_path answers for a bare name.
bool same_folder(std::string const& a, std::string const& b)
{
    struct stat x, y;
    return ::stat(a.empty() ? "." : a.c_str(), &x) == 0 && ::stat(b.empty() ? "." : b.c_str(), &y) == 0
        && S_ISDIR(x.st_mode) && S_ISDIR(y.st_mode) && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// The entry itself need not exist: equal names in one folder are enough, as with "/link/a" and
// "/real/a" where /link leads to /real. The last test catches folders whose own final part is a
// link or "..". Two hard links to a file under different names remain different places.
bool same_place(std::string const& a, std::string const& b)
{
    if (same_path(a, b))
        return true;
    auto name_a = final_name(a), name_b = final_name(b);
    auto parent_a = parent_path(a), parent_b = parent_path(b);
    if (name_a && name_b && *name_a == *name_b && parent_a && parent_b && same_folder(*parent_a, *parent_b))
        return true;
    return same_folder(a, b);
}

// Here source is the outer folder, and a path counts as inside itself. Comparing whole components
// keeps "/a/bc" out of "/a/b", which a plain prefix test would let in.
bool is_path_inside(std::string_view source, std::string_view dest)
{
    auto s = path_components(source), d = path_components(dest);
    if (d.size() < s.size())
        return false;
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] != d[i])
            return false;
    return true;
}

// Either reading suffices, so a path reached through a link is also found inside, and dest may
// have parts that do not exist yet.
bool is_path_inside_resolved(std::string const& source, std::string const& dest)
{
    return is_path_inside(source, dest) || is_path_inside(resolved_or_self(source), resolved_or_self(dest));
}

// An empty dir leaves the name relative instead of turning it into an entry of "/".
std::string join_path(std::string_view dir, std::string_view name)
{
    if (dir.empty())
        return std::string(name);
    std::string out(dir);
    if (out.back() != '/')
        out.push_back('/');
    out.append(name);
    return out;
}

// Trailing slashes and "." parts are skipped, so "/a/b/./" gives "b". The root, an empty path and
// a final ".." have no name, since ".." cannot be named without asking the file system.
std::optional<std::string> final_name(std::string_view path)
{
    while (true) {
        while (path.size() > 1 && path.back() == '/')
            path.remove_suffix(1);
        if (path.empty() || path == "/")
            return std::nullopt;
        auto slash = path.rfind('/');
        auto last = slash == std::string_view::npos ? path : path.substr(slash + 1);
        if (last == "..")
            return std::nullopt;
        if (last != ".")
            return std::string(last);
        if (slash == std::string_view::npos)
            return std::nullopt;
        path = path.substr(0, slash);
    }
}

// Has three kinds of answer callers must tell apart: nothing for "/" or empty text, an empty
// string for a bare name such as "a", and otherwise the folder, "/" for "/a". The cut is purely
// textual, so "/a/.." gives "/a".
std::optional<std::string> parent_path(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    if (path.empty() || path == "/")
        return std::nullopt;
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return std::string();
    auto parent = path.substr(0, slash);
    while (parent.size() > 1 && parent.back() == '/')
        parent.remove_suffix(1);
    if (parent.empty())
        return std::string("/");
    return std::string(parent);
}

bool exists_followed(std::string const& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool exists_unfollowed(std::string const& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

bool is_dir_followed(std::string const& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_symlink(std::string const& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A path yet to be created is answered by its direct parent, one level only. Errors other than
// ENOENT, or a missing bare name, give no key.
std::optional<unsigned long> volume_key(std::string const& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        return static_cast<unsigned long>(st.st_dev);
    if (errno == ENOENT) {
        auto parent = parent_path(path);
        if (parent && !parent->empty() && ::stat(parent->c_str(), &st) == 0)
            return static_cast<unsigned long>(st.st_dev);
    }
    return std::nullopt;
}

// The phrase completes the message "Refusing ...: path". A path without a folder part is refused
// outright, as is one with fewer than two components, such as "/." or "C:/".
Result<void> refuse_volume_root(
    platform::PathRules const& rules, std::string const& path, std::string_view phrase)
{
    auto refuse
        = [&] { return Error { "Refusing " + std::string(phrase) + ": " + rules.normalize_path(path) }; };
    auto parent = parent_path(path);
    if (!parent || parent->empty())
        return refuse();
    auto parts = path_components(path);
    if (parts.size() < 2)
        return refuse();
    if (parts.size() == 2 && parts[1] == "/")
        return refuse();
    // The structural test cannot see through "..", "." or a linked folder part: "/home/.." is "/".
    std::string resolved;
    std::string_view text = path;
    while (text.size() > 1 && text.back() == '/')
        text.remove_suffix(1);
    auto last = text.substr(text.rfind('/') == std::string_view::npos ? 0 : text.rfind('/') + 1);
    auto name = final_name(path);
    char buffer[PATH_MAX];
    // With a real final name only the folder part is resolved, so a link to a volume root is
    // judged as the link. A final "." or ".." has to be resolved whole to learn which folder it
    // means.
    if (name && last != "." && last != "..") {
        if (!::realpath(parent->c_str(), buffer))
            return {};
        resolved = join_path(buffer, *name);
    } else {
        if (!::realpath(path.c_str(), buffer))
            return {};
        resolved = buffer;
    }
    if (resolved == "/")
        return refuse();
    // A mounted folder shows a different device from its parent: /mnt/usb on its own disk differs
    // from /mnt. Files and links pass, since lstat does not report them as folders.
    struct stat self, above;
    if (::lstat(resolved.c_str(), &self) != 0 || !S_ISDIR(self.st_mode))
        return {};
    auto resolved_parent = parent_path(resolved);
    if (!resolved_parent || ::stat(resolved_parent->c_str(), &above) != 0)
        return {};
    // A mount point is the root of its volume.
    if (self.st_dev != above.st_dev || self.st_ino == above.st_ino)
        return refuse();
    return {};
}

} // namespace qf::file_ops
