#pragma once

// Path texts as the file operations see them: the guard in front of every path, the display spelling,
// the same-path and inside tests, the name rules for new entries, copy names and the volume-root refusal.
// Paths are UTF-8 byte strings handed to the POSIX calls unchanged.

#include "common/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qf::platform {
class PathRules;
}

// The paths the file operations answer and put in their messages are in the display spelling of the host's
// path rules (`rules.normalize_path`): POSIX paths lose trailing "/" (the root stays), Windows-form text
// follows the Windows rules, URI text loses trailing "/". The rules are handed in by the caller.

namespace qf::file_ops {

// Refuses empty paths, URI locations and paths holding NUL characters.
Result<void> ensure_native_path(std::string_view text);
Result<std::string> require_existing_path(std::string_view text);
Result<std::string> require_existing_dir(std::string_view text);
// Like require_existing_path, but a dangling link exists.
Result<std::string> require_existing_target(std::string_view text);

// The name itself, byte for byte, or the message that refuses it (empty, blank, ".", "..", dots and
// blanks alone, a separator, NUL or another character or name that Windows refuses).
Result<std::string> validate_file_name(std::string_view name);

// The first path in folder that names no entry, not even a dangling link: name, then stem + mark +
// extension and stem + mark + " (n)" + extension for n = 2, 3 ... (without a mark from " (2)" on). Each
// made name fits the length of a name: the stem is shortened, never the mark or the extension.
std::string next_free_path(std::string const& folder, std::string const& name, std::string const& stem,
    std::string const& mark, std::string const& extension);
// A free path in folder for name: name, "stem - Copy.ext", "stem - Copy (2).ext", ...
std::string next_copy_name(std::string const& folder, std::string const& name);
// A free path in folder for a new folder name: name, "name (2)", "name (3)", ...
std::string next_numbered_name(std::string const& folder, std::string const& name);

std::vector<std::string> path_components(std::string_view path);
// Walks the "/"-separated parts of a relative path from a place `start_depth` folders below some folder:
// a name goes one down, ".." one up, "." and empty parts stay. The depth it ends at, or none as soon as a
// ".." climbs above that folder.
std::optional<long> find_depth_after_walk(std::string_view relative, long start_depth);
bool same_path(std::string_view a, std::string_view b);
// True when two paths reach one entry: equal by components, the same name in folders of one identity
// (device and inode, so a link or a second path to the folder counts), or one folder reached twice.
bool same_place(std::string const& a, std::string const& b);
// True when both paths reach folders of one identity.
bool same_folder(std::string const& a, std::string const& b);
// True when dest equals source or lies below it, by components.
bool is_path_inside(std::string_view source, std::string_view dest);
// The same test on the resolved forms, so links and ".." cannot hide that dest is inside source.
bool is_path_inside_resolved(std::string const& source, std::string const& dest);

std::string join_path(std::string_view dir, std::string_view name);
// The last component, none for a root, an empty path or a trailing "..".
std::optional<std::string> final_name(std::string_view path);
// The folder part: none for a root or an empty path, "" for a lone relative name.
std::optional<std::string> parent_path(std::string_view path);

bool exists_followed(std::string const& path);
bool exists_unfollowed(std::string const& path);
bool is_dir_followed(std::string const& path);
bool is_symlink(std::string const& path);

// The device of the file system that holds a path (or would hold it), none when unknown.
std::optional<unsigned long> volume_key(std::string const& path);

// "Refusing {phrase}: {}" for a volume root: a path without parent, "/" or a mount point, also when it
// is only reached through "..", "." or links in its folder part.
Result<void> refuse_volume_root(platform::PathRules const& rules, std::string const& path,
    std::string_view phrase = "destructive op on a volume root");

} // namespace qf::file_ops
