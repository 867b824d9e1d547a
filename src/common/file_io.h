#pragma once

// Whole-file reads and atomic whole-file writes. Only a missing file counts as missing: any other read
// failure is an error, so a caller never overwrites a file it could not read.

#include "common/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qf {

// nullopt when the file does not exist; an error for every other failure.
Result<std::optional<std::string>> read_file_if_exists(std::filesystem::path const& path);

// An atomic replacement of one file: data goes to a unique temporary file in the target's folder, which
// commit() fsyncs and renames over the target. Destroying it without commit() removes the temporary file.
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
    std::filesystem::path m_temp;
    int m_fd { -1 };
};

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

// Moves a damaged file aside as "<name>.damaged-<unix ms>" so it is never silently replaced.
Result<std::filesystem::path> keep_aside(std::filesystem::path const& path);

} // namespace qf
