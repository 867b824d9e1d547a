#pragma once

// Whole-file reads and atomic whole-file writes. Only a missing file counts as missing: any other read
// failure is an error, so a caller never overwrites a file it could not read.

#include "common/result.h"
#include "common/unique_fd.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct stat;

namespace qf {

// How much a whole-file read takes in unless its caller names another limit.
inline constexpr std::uint64_t READ_FILE_LIMIT = std::uint64_t(64) << 20;

// Reads a file whose path a user or another program gave. It is opened without waiting, so a FIFO without
// a writer or a device answers at once, and refused unless the opened descriptor is a regular file; a file
// larger than max_bytes is refused rather than read. nullopt when the file does not exist; every error reads
// "Failed to read <path>: <why>".
Result<std::optional<std::string>> read_user_file(
    std::filesystem::path const& path, std::uint64_t max_bytes = READ_FILE_LIMIT);

// The opening of read_user_file for callers that read the file themselves: a descriptor of a regular file
// (its metadata in info when given), nullopt when the file does not exist.
Result<std::optional<UniqueFd>> open_user_file(
    std::filesystem::path const& path, struct stat* info = nullptr);

// read_user_file with the default limit: nullopt when the file does not exist; an error for every other
// failure.
Result<std::optional<std::string>> read_file_if_exists(std::filesystem::path const& path);

// The entries of a folder, in the file system's order. A folder that cannot be opened is open_error
// followed by the system's text; a failure while reading on is entry_error followed by it.
Result<std::vector<std::filesystem::path>> folder_entries(
    std::filesystem::path const& folder, std::string_view open_error, std::string_view entry_error);

// An atomic replacement of one file: data goes to an unnamed temporary file in the target's folder
// (O_TMPFILE), which commit() fsyncs and links into place, so a crash leaves nothing behind. Where the file
// system has no unnamed files, or the target exists already and the file needs a name to be renamed over
// it, a named temporary ".NAME.tmp-{owner tag}-XXXXXX" is used; its folder is noted in the journal of
// working folders before, so that the next start clears such a name a kill left (remove_stale_temps).
// Destroying it without commit() removes the temporary file.
class AtomicWrite {
public:
    static Result<AtomicWrite> create(std::filesystem::path target, unsigned mode = 0644);
    AtomicWrite(AtomicWrite&&) noexcept;
    AtomicWrite& operator=(AtomicWrite&&) = delete;
    AtomicWrite(AtomicWrite const&) = delete;
    ~AtomicWrite();

    Result<void> write(std::string_view bytes);
    Result<void> commit();
    void discard();

private:
    AtomicWrite(std::filesystem::path target, std::filesystem::path temp, int fd);
    std::filesystem::path m_target;
    std::filesystem::path m_temp; // empty while the file is unnamed
    int m_fd { -1 };
};

// "{pid}-{start ticks}" of this process: names a process across pid reuse.
std::string owner_tag();
// True when text starts with an owner tag (followed by "-" or its end) of a process that is gone.
bool owner_tag_is_gone(std::string_view text);
// Removes, once per process and folder, the entries of folder named prefix + owner tag + ... whose owner
// is gone, with remove (a file or a whole tree). Entries of running processes stay.
void remove_stale_owned_entries(std::filesystem::path const& folder, std::string_view prefix,
    void (*remove)(std::filesystem::path const&));

// Removes, once per process and folder, the named temporaries of AtomicWrite (".NAME.tmp-{owner tag}-XXXXXX",
// exactly) whose owner is gone: a store calls it when it is first opened, AtomicWrite at its first write
// into a folder, the start-up sweep for the folders in the journals of gone processes. Only regular files
// of exactly that form go; those of running processes stay.
void remove_stale_temps(std::filesystem::path const& folder);

// A named temporary file of this process beside target, ".NAME.tmp-{owner tag}-XXXXXX" (NAME shortened when
// the whole would be too long a name), made exclusively with mode, for a writer that publishes the file
// itself (a download linked under a free name). The folder is noted in the journal of working folders
// before, so what a kill leaves goes at the next start. The error is the system's text.
struct OwnedTemp {
    std::filesystem::path path;
    UniqueFd fd;
};
Result<OwnedTemp> create_owned_temp(std::filesystem::path const& target, unsigned mode);

// Creates the parent folder when needed and replaces the file atomically.
Result<void> write_file_atomic(
    std::filesystem::path const& path, std::string_view bytes, unsigned mode = 0644);

// The store form of the calls above, for stores whose messages name the store their own way: every error is
// error_prefix followed by the system's text ("Failed to read favorites: " + "Permission denied (os error
// 13)"); an empty prefix leaves the bare system text.
Result<std::optional<std::string>> read_file_if_exists(
    std::filesystem::path const& path, std::string_view error_prefix);

struct ReplaceFile {
    std::string error_prefix {}; // in front of the system's text of any failure
    std::optional<std::string> commit_error_prefix {}; // of a failed fsync or rename, when it reads otherwise
    unsigned mode { 0644 };
    bool keep_mode { false }; // an existing regular file keeps its permission bits
    bool skip_unchanged { false }; // nothing is written when the file already holds exactly these bytes
};
// Replaces the file atomically (the parent folder must exist).
Result<void> replace_file(std::filesystem::path const& path, std::string_view bytes, ReplaceFile const& how);

// The process's umask, read without changing it.
unsigned current_umask();

// Moves a damaged file aside as "<name>.damaged-<unix ms>" so it is never silently replaced.
Result<std::filesystem::path> keep_aside(std::filesystem::path const& path);

} // namespace qf
