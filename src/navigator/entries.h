#pragma once

// The entry records the navigator answers with, their metadata, link information and listing order.

#include "common/json.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct statx;

namespace qf::navigator {

// What one lstat (links not followed) tells about an entry.
struct EntryMeta {
    bool is_dir { false }; // a folder that is not a link
    bool is_link { false }; // a symbolic link
    bool link_dir_bit { false }; // for a link: whether the link itself reads as a folder (never on this host)
    std::uint64_t size { 0 };
    std::optional<std::uint64_t> modified_ms; // null before 1970
    std::optional<std::uint64_t> created_ms;
    unsigned mode { 0 };
};

// Milliseconds since 1970 from seconds and nanoseconds; null before 1970.
std::optional<std::uint64_t> epoch_ms(std::int64_t seconds, std::int64_t nanoseconds);

// The metadata a statx call read (without the birth time).
EntryMeta meta_from_statx(struct statx const& sx);

// Metadata of a path: links followed or not. nullopt when it cannot be read (errno kept).
std::optional<EntryMeta> read_meta(std::filesystem::path const& path, bool follow_links);

struct NavEntry {
    std::string name;
    std::optional<std::string> path;
    std::string kind; // "dir" or "file"
    bool is_link { false };
    std::optional<std::string> link_target;
    // What the link's target is where it could be reached ("dir" or "file", with the size of a file), or
    // why it could not (a code of link_target_error_code). Written only beside a link target.
    std::optional<std::string> link_target_kind;
    std::optional<std::uint64_t> link_target_size;
    std::optional<std::string> link_target_error;
    std::uint64_t size { 0 };
    std::optional<std::uint64_t> modified_ms;
    // Hidden on this host and listed because hidden entries are shown; written after the others, only
    // when true.
    bool hidden { false };
};

// kind, isLink and size from the metadata: a link is a "file" of size 0.
void fill_from_meta(NavEntry& entry, EntryMeta const& meta);

Json nav_entry_json(NavEntry&& entry);
// Moves the entries' texts into the reply and frees the list as it goes.
void write_nav_entries(Json& object, std::vector<NavEntry>&& entries);

// Folders first, then names in ASCII lower case compared bytewise; use with a stable sort.
bool cmp_dir_entries(NavEntry const& a, NavEntry const& b);
// Names with ASCII letters folded, every other byte compared unsigned; a prefix sorts first. <0, 0, >0.
int cmp_names_folded(std::string_view a, std::string_view b);

struct LinkInfo {
    std::string kind; // "symlink" or "shortcut"
    std::optional<std::string> target;
    std::optional<std::string> target_kind;
    std::optional<std::string> target_dir;
    bool target_exists { false };
    bool target_dir_exists { false };
    std::optional<std::uint64_t> target_size; // a file target's size
    std::optional<std::string> target_error; // why a target could not be reached (link_target_error_code)
};

LinkInfo build_link_info(std::string kind, std::string const& target);
// The same, for a target shown as `target` and read at `probe`: a link's stored target as the kernel
// follows it, which may still hold "." and "..".
LinkInfo build_link_info(std::string kind, std::string const& target, std::filesystem::path const& probe);
// The link information of an entry: its target and what the target is.
void set_link_target(NavEntry& entry, LinkInfo&& info);
// A symbolic link (not followed) with a readable target, else nothing.
std::optional<LinkInfo> read_link_info(std::filesystem::path const& path);
// A link, or a ".lnk" shortcut read by our own reader; nothing on any problem.
std::optional<LinkInfo> resolve_link_target(std::filesystem::path const& path);
// The name ends with ".lnk" in ASCII case (at least four bytes).
bool has_lnk_suffix(std::string const& name);

Json link_info_json(std::optional<LinkInfo> const& info);

} // namespace qf::navigator
