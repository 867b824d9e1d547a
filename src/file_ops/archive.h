#pragma once

// Zip archives: packing files and folders into a new archive, unpacking one into a folder with every
// entry kept inside it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qf::file_ops {

struct ArchiveResult {
    bool ok { false };
    std::string message;
    std::optional<std::string> output_path;
};

ArchiveResult compress_zip(std::vector<std::string> const& paths, std::optional<std::string> const& dest_zip);
ArchiveResult extract_zip(std::string const& zip_path, std::optional<std::string> const& dest_dir);

// Entry by entry reading of an archive, for callers that apply their own rules to each entry (names,
// sizes, modes) before anything is written.
struct ZipEntryInfo {
    std::string name; // as stored, decoded to UTF-8 where the archive says so
    std::uint64_t size { 0 }; // the uncompressed size the archive declares
    std::optional<std::uint32_t> unix_mode; // from the external attributes of archives made on Unix
    bool is_link() const { return unix_mode && (*unix_mode & 0170000) == 0120000; }
};

// The most bytes a link entry's target text may hold.
inline constexpr std::uint64_t ZIP_LINK_TARGET_LIMIT = 4096;

struct ZipEntryCopy {
    enum class Status { Ok, OpenFailed, DataFailed, TooLarge, WriteFailed };
    Status status { Status::Ok };
    std::string message; // the reader's or the system's text
};

class ZipReader {
public:
    virtual ~ZipReader() = default;
    // In central-directory order.
    virtual std::vector<ZipEntryInfo> const& entries() const = 0;
    // Writes the entry's uncompressed data to fd, stopping with TooLarge past max_bytes.
    virtual ZipEntryCopy copy_entry(size_t index, int fd, std::uint64_t max_bytes) = 0;
    // The entry's uncompressed data, as for copy_entry.
    virtual ZipEntryCopy read_entry(size_t index, std::string& out, std::uint64_t max_bytes) = 0;
};

struct ZipOpened {
    std::unique_ptr<ZipReader> reader; // null on failure
    bool open_failed { false }; // the file could not be read (else: not a valid archive)
    std::string message;
};

ZipOpened open_zip_reader(std::string const& zip_path);

// The folder-relative components of an entry name, none when the name is unsafe (absolute, a drive or
// share prefix, "..", or nothing left).
std::optional<std::vector<std::string>> safe_entry_components(std::string const& name);

// True when a link entry at these components (from safe_entry_components) with this target text leads to
// a place inside the folder it is extracted into: a relative target whose ".." never climbs above it.
bool link_target_stays_inside(std::vector<std::string> const& link_parts, std::string_view target);

} // namespace qf::file_ops
