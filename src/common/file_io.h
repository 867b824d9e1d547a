#pragma once

// Whole-file reads and atomic whole-file writes. Only a missing file counts as missing: any other read
// failure is an error, so a caller never overwrites a file it could not read.

#include "common/json.h"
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

// Reads a JSON file: nullopt when missing, an error naming the file when unreadable or not JSON.
Result<std::optional<Json>> read_json_file(std::filesystem::path const& path);

// Writes two-space indented JSON atomically.
Result<void> write_json_file(std::filesystem::path const& path, Json const& value);

// Moves a damaged file aside as "<name>.damaged-<unix ms>" so it is never silently replaced.
Result<std::filesystem::path> keep_aside(std::filesystem::path const& path);

} // namespace qf
