#pragma once

// Working names: the hidden names under which a write of several steps (a copy, a deploy, a new workspace)
// builds its result beside the target before one rename puts it into place. A process killed between the
// steps leaves such a name behind; these helpers tell whose it is and clear what a gone process left.
//
// Names of the shared form ".qfd-staging-{owner tag}-{counter}-{name}" may lie in any folder (a copy
// target, an agent's skills folder, the Projects Root). Every process notes each folder it makes them in,
// and each folder where an atomic write names its temporary file, into a journal of its own before it
// makes the first one there, so the next start can clear them even in folders that nothing else would
// look at again.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace qf {

inline constexpr std::string_view STAGING_PREFIX = ".qfd-staging-";

// True when the process that named an entry by its id alone is gone: no process has that id, it has
// ended (a zombie), or the process now holding the id started after the entry last changed (its inode
// change time, which a rename sets too), so the id was reused. An id that cannot be a process id, or an
// entry that cannot be read, is never judged gone.
bool pid_owner_is_gone(long long pid, std::filesystem::path const& entry);

// A fresh working path of this process in folder: ".qfd-staging-{owner tag}-w{n}-{name}". The folder is
// noted in this process's journal and what gone processes left in it is cleared first.
std::filesystem::path owned_working_path(std::filesystem::path const& folder, std::string_view name);

// Records folder (once per process) in this process's journal of folders holding working names.
void note_working_folder(std::filesystem::path const& folder);

// Clears, once per process and folder, the shared-form working names of processes that are gone. A
// parked entry (".qfd-staging-{owner tag}-{counter}-replaced-{name}": the old entry a replace moved aside)
// is never removed here: it is the user's data, which only the start-up sweep hands on.
void remove_stale_staging(std::filesystem::path const& folder);

// Moves the parked entry at `parked` into the trash, recorded as deleted from `original`; false when no
// trash can take it.
using ParkedToTrash
    = std::function<bool(std::filesystem::path const& parked, std::filesystem::path const& original)>;

// At start-up: clears the working names and the named temporaries of atomic writes (remove_stale_temps) in
// the folders named in the journals of processes that are gone, then the journals. A parked entry of a gone
// process in such a folder goes back to its original name when that is free, else into the trash through
// `to_trash` under its original path; one that neither can take stays parked, and its folder stays in the
// journal so that a later start tries again.
void sweep_working_folders(ParkedToTrash const& to_trash);

// rename(2) that never replaces an existing target; 0 or the errno. Where the file system cannot promise
// that (EINVAL), a directory is renamed onto a folder claimed with mkdir, which rename may replace while
// it is empty.
int rename_no_replace(std::filesystem::path const& from, std::filesystem::path const& to);

} // namespace qf
