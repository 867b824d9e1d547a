#include "extension_host/detail/pack_archive.h"

#include "common/file_io.h"
#include "common/text.h"
#include "extension_host/host.h"
#include "file_ops/archive.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qf::extension_host::detail {

namespace fs = std::filesystem;

namespace {

Error too_large(ArchiveLimits const& limits, std::string const& source)
{
    return Error { "Feature Pack zip " + source + " unpacks to more than "
        + std::to_string(limits.max_total_bytes) + " bytes" };
}

// The entry count and the sizes the archive declares, before anything is written.
Result<void> check_declared_sizes(ArchiveLimits const& limits, std::string const& source,
    std::vector<file_ops::ZipEntryInfo> const& entries)
{
    if (entries.size() > limits.max_entries)
        return Error { "Feature Pack zip " + source + " has too many entries ("
            + std::to_string(entries.size()) + ", at most " + std::to_string(limits.max_entries) + ")" };
    std::uint64_t declared = 0;
    for (auto const& entry : entries) {
        declared += entry.size;
        if (declared > limits.max_total_bytes || entry.size > limits.max_total_bytes)
            return too_large(limits, source);
    }
    return {};
}

// A link entry is left out when it leads inside the archive (the copy into place skips links, as a folder
// install does), and refuses the archive otherwise.
Result<void> check_link_entry(file_ops::ZipReader& reader, size_t index, file_ops::ZipEntryInfo const& entry,
    std::vector<std::string> const& parts)
{
    std::string link_target;
    auto read = reader.read_entry(index, link_target, file_ops::ZIP_LINK_TARGET_LIMIT);
    if (read.status == file_ops::ZipEntryCopy::Status::OpenFailed)
        return Error { "Failed to read zip entry " + std::to_string(index) + ": " + read.message };
    if (read.status != file_ops::ZipEntryCopy::Status::Ok
        || !file_ops::link_target_stays_inside(parts, link_target))
        return Error { "Unsafe zip entry (symbolic link): " + entry.name };
    return {};
}

// Writes one file entry at `target` (its folder exists), never through a link of that name, and takes
// what it wrote from `budget`.
Result<void> write_file_entry(file_ops::ZipReader& reader, size_t index, file_ops::ZipEntryInfo const& entry,
    fs::path const& target, std::uint64_t& budget, ArchiveLimits const& limits, std::string const& source)
{
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return Error { "Failed to create " + path_to_utf8(target) + ": " + os_error_text(errno) };
    auto copied = reader.copy_entry(index, fd, budget);
    struct stat st;
    bool sized = ::fstat(fd, &st) == 0;
    // Only the owner's bits the archive gives, less the umask, and always readable by the owner so the
    // pack can be read in place; never set-id or sticky.
    bool moded = !entry.unix_mode || ::fchmod(fd, (*entry.unix_mode & 0700 & ~current_umask()) | 0400) == 0;
    int mode_error = errno;
    ::close(fd);
    using Status = file_ops::ZipEntryCopy::Status;
    if (copied.status == Status::OpenFailed)
        return Error { "Failed to read zip entry " + std::to_string(index) + ": " + copied.message };
    if (copied.status == Status::TooLarge)
        return too_large(limits, source);
    if (copied.status != Status::Ok)
        return Error { "Failed to extract " + path_to_utf8(target) + ": " + copied.message };
    if (sized)
        budget -= std::min<std::uint64_t>(budget, static_cast<std::uint64_t>(st.st_size));
    if (!moded)
        return Error { "Failed to set mode for " + path_to_utf8(target) + ": " + os_error_text(mode_error) };
    return {};
}

} // namespace

Result<void> extract_pack_archive(
    ArchiveLimits const& limits, std::string const& source, fs::path const& folder)
{
    auto opened = file_ops::open_zip_reader(source);
    if (!opened.reader) {
        if (opened.open_failed)
            return Error { "Failed to open zip " + source + ": " + opened.message };
        return Error { "Invalid Feature Pack zip " + source + ": " + opened.message };
    }
    auto& reader = *opened.reader;
    auto const& entries = reader.entries();
    QF_TRY_VOID(check_declared_sizes(limits, source, entries));
    std::uint64_t budget = limits.max_total_bytes;
    fs::path made_parent;
    for (size_t index = 0; index < entries.size(); ++index) {
        auto const& entry = entries[index];
        auto parts = file_ops::safe_entry_components(entry.name);
        if (!parts)
            return Error { "Unsafe zip entry path: " + entry.name };
        if (entry.is_link()) {
            QF_TRY_VOID(check_link_entry(reader, index, entry, *parts));
            continue;
        }
        fs::path target = folder;
        for (auto const& part : *parts)
            target /= part;
        std::error_code ec;
        if (entry.name.ends_with("/") || entry.name.ends_with("\\")) {
            fs::create_directories(target, ec);
            if (ec)
                return Error { "Failed to create zip dir " + path_to_utf8(target) + ": "
                    + os_error_text(ec.value()) };
            continue;
        }
        // Entries of one folder come one after another: its folder is made (or looked for) once.
        if (target.parent_path() != made_parent) {
            fs::create_directories(target.parent_path(), ec);
            if (ec)
                return Error { "Failed to create zip parent " + path_to_utf8(target.parent_path()) + ": "
                    + os_error_text(ec.value()) };
            made_parent = target.parent_path();
        }
        QF_TRY_VOID(write_file_entry(reader, index, entry, target, budget, limits, source));
    }
    return {};
}

} // namespace qf::extension_host::detail
