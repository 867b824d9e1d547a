#pragma once

// Staged placement: a copy is written under a staging name beside its destination, compared with its
// source by tree fingerprint, and only then committed by a rename in that folder. An existing destination
// that is replaced is swapped out atomically, so the destination name never stands empty.

#include "common/result.h"
#include "file_ops/progress.h"

#include <cstdint>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace qf::platform {
class PathRules;
}

namespace qf::file_ops {

struct TreeFingerprint {
    std::uint64_t files { 0 };
    std::uint64_t dirs { 0 };
    std::uint64_t bytes { 0 };
    std::uint64_t links { 0 };
    std::uint64_t link_targets { 0 }; // an order-free sum of the links' target-text hashes
    bool operator==(TreeFingerprint const&) const = default;
};
std::string to_string(TreeFingerprint const& fingerprint);

// An old entry that a replace moved aside: it lies at parked_at until the run decides to drop it or to
// put it back at target (the undo of a cancelled run).
struct ParkedEntry {
    std::string target;
    std::string parked_at;
};

// ".qfd-staging-{pid}-{start ticks}-{counter}-{name}" in parent, the counter process-wide from 1. The first
// use of a folder removes the staging entries there whose process is gone (a killed run's).
std::string staging_path_for(std::string const& parent, std::string const& name);

// The message of a copy stopped by its cancel flag.
inline constexpr char const* COPY_CANCELLED = "Cancelled";

// Copies a file or a folder tree: bytes, modification times and permission bits within rwx; a symbolic
// link inside a tree is copied as a link with the same target text. The source itself is followed when it
// is a link, unless link_as_link says it is an entry of a tree (or of the trash) in its own right. A set
// cancel flag stops the copy between chunks with COPY_CANCELLED (what was written stays for the caller to
// remove).
Result<void> copy_tree_to(std::string const& source, std::string const& dest, ByteCallback const& on_bytes,
    CancelFlag const& cancel = {}, bool link_as_link = false);
Result<TreeFingerprint> tree_fingerprint(platform::PathRules const& rules, std::string const& path);
// Compares a staged copy with its source by tree fingerprint; with link_as_link a source that is a link is
// compared by its target text.
Result<void> verify_staged_copy(platform::PathRules const& rules, std::string const& source,
    std::string const& staged, bool link_as_link = false);
// Gives the staged entry the destination's name. With replace an existing destination is swapped out;
// when keep is given the old entry stays parked there for the caller, otherwise it is removed.
Result<void> park_existing_destination(platform::PathRules const& rules, std::string const& staged,
    std::string const& dest, bool replace, std::vector<ParkedEntry>* keep = nullptr);
Result<void> remove_file_or_tree(std::string const& path);
// Copies source to a staging entry beside dest, verifies it and gives it dest's name (see
// park_existing_destination); the staged copy is removed when any step fails. The source stays.
Result<void> copy_through_staging(platform::PathRules const& rules, std::string const& source,
    std::string const& dest, bool replace, ByteCallback const& on_bytes, std::vector<ParkedEntry>* keep,
    CancelFlag const& cancel, bool link_as_link);
Result<void> safe_move(platform::PathRules const& rules, std::string const& source, std::string const& dest,
    bool replace, ByteCallback const& on_bytes, std::vector<ParkedEntry>* keep = nullptr,
    CancelFlag const& cancel = {}, bool link_as_link = false);

// Puts a parked entry back in place of what now lies at its target (which is removed).
void restore_parked(ParkedEntry const& parked);

// The names in a folder but "." and "..", in the file system's order. open_error is the errno of opening
// the folder, read_error that of a failed read (names then holds what came before it).
struct FolderNames {
    std::vector<std::string> names;
    int open_error { 0 };
    int read_error { 0 };
};
FolderNames folder_names(std::string const& path);

// Walks the tree below an open folder, which it takes over and closes, never following a link: `visit`
// sees each entry with its folder's handle, its name and its own status, and folders are then walked in
// turn. Entries that cannot be read are passed over.
using TreeVisitor = std::function<void(int folder_fd, char const* name, struct stat const& st)>;
void walk_tree_at(int dir_fd, TreeVisitor const& visit);

} // namespace qf::file_ops
