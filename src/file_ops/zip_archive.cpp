// The zip module: packing and unpacking archives through libzip.

#include "common/file_io.h"
#include "common/text.h"
#include "common/unique_fd.h"
#include "file_ops/archive.h"
#include "file_ops/paths.h"
#include "file_ops/result.h"
#include "file_ops/safe_io.h"
#include "file_ops/zip_module.h"
#include "file_ops/zip_writer.h"
#include "platform/paths.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>
#include <zip.h>

namespace qf::file_ops::zip_impl {

namespace {

ArchiveResult fail(std::string message) { return ArchiveResult { false, std::move(message), std::nullopt }; }

std::string zip_error_text(zip_t* archive) { return zip_strerror(archive); }

constexpr zip_uint16_t EXTENDED_TIMESTAMP = 0x5455; // "UT": flags, then the Unix modification time

// The entry's modification time: the extended timestamp field when present, else the DOS time.
std::optional<std::time_t> entry_time(zip_t* archive, zip_uint64_t at)
{
    // The field needs five bytes: the flags, whose lowest bit says that a modification time
    // follows, and four time bytes, lowest first. They pass through a signed 32-bit value, so
    // times before 1970 stay negative: four bytes of 0xFF mean -1.
    for (auto where : { ZIP_FL_LOCAL, ZIP_FL_CENTRAL }) {
        zip_uint16_t length = 0;
        auto const* field
            = zip_file_extra_field_get_by_id(archive, at, EXTENDED_TIMESTAMP, 0, &length, where);
        if (field && length >= 5 && (field[0] & 0x01))
            return static_cast<std::time_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(field[1])
                | (static_cast<std::uint32_t>(field[2]) << 8) | (static_cast<std::uint32_t>(field[3]) << 16)
                | (static_cast<std::uint32_t>(field[4]) << 24)));
    }
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, at, 0, &st) == 0 && (st.valid & ZIP_STAT_MTIME))
        return st.mtime;
    return std::nullopt;
}

// The whole Unix mode (type and permission bits) of an entry: that of an archive made on Unix, or of one
// that marks a Unix mode beside its DOS attributes (0x8000, as some Windows and Unix tools write it).
std::optional<std::uint32_t> entry_unix_mode(zip_t* archive, zip_uint64_t at)
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, at, 0, &system, &attributes) != 0)
        return std::nullopt;
    // The Unix mode sits in the upper 16 bits of the attributes: 0x81A40000 gives 0x81A4, which is
    // octal 100644, a regular file with rw-r--r--.
    auto mode = attributes >> 16;
    if (mode == 0)
        return std::nullopt;
    auto type = mode & S_IFMT;
    // The mark alone is not enough: the upper bits must also name a regular file, a folder or a
    // link, so that other data there is not taken for a mode.
    bool marked = (attributes & 0x8000) && (type == S_IFREG || type == S_IFDIR || type == S_IFLNK);
    if (system != ZIP_OPSYS_UNIX && !marked)
        return std::nullopt;
    return mode;
}

// The rwx bits of an entry with a Unix mode, none otherwise.
std::optional<mode_t> entry_mode(zip_t* archive, zip_uint64_t at)
{
    auto full = entry_unix_mode(archive, at);
    // Permission bits of zero count as no mode. A file then gets the default of write_file, and a
    // folder keeps the mode it was made with.
    auto mode = full ? static_cast<mode_t>(*full & 0777) : mode_t(0);
    if (mode == 0)
        return std::nullopt;
    return mode;
}

// Folders: the archive's bits less the umask, applied last. Files get theirs when they are created.
void apply_time_and_mode(int fd, std::optional<std::time_t> mtime, std::optional<mode_t> mode)
{
    // fchmod does not apply the umask as creating a file does, so it is taken off here: 0777 under
    // a umask of 022 becomes 0755.
    if (mode)
        ::fchmod(fd, *mode & ~current_umask());
    if (mtime) {
        // The first time is that of last access, which is left as it is; the second is the
        // modification time.
        struct timespec times[2] = { { 0, UTIME_OMIT }, { *mtime, 0 } };
        ::futimens(fd, times);
    }
}

// The real path of the longest leading part of path that resolves: a link that leads nowhere is judged by
// the deepest place it does reach.
std::string resolved_prefix(std::string path)
{
    // realpath fails when a part of the path is missing, so the last part is cut off until the
    // rest resolves: for "/d/a/gone/x" with only "/d/a" there, the answer is the real path of
    // "/d/a". Once only the first part is left and it does not resolve, it is returned as it
    // stands.
    char buffer[PATH_MAX];
    while (true) {
        if (::realpath(path.c_str(), buffer))
            return buffer;
        auto slash = path.rfind('/');
        if (slash == std::string::npos || slash == 0)
            return path;
        path.resize(slash);
    }
}

std::string random_suffix()
{
    // Each thread has its own engine, so no lock is needed. The names need not be secret, only
    // unlikely to meet: the callers create them in a way that fails when the name is taken.
    static thread_local std::mt19937_64 engine { std::random_device {}() };
    static constexpr char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    for (int i = 0; i < 12; ++i)
        out.push_back(digits[engine() % 36]);
    return out;
}

// Only the last extension goes, and a leading dot does not start one: "a.tar.gz" gives "a.tar" and
// ".profile" stays whole.
std::string stem_of(std::string const& name)
{
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return name;
    return name.substr(0, dot);
}

Result<void> add_file_to_zip(
    ZipWriter& writer, std::string const& source, std::string name, struct stat const& st)
{
    for (auto& c : name)
        if (c == '\\')
            c = '/';
    // Without waiting: a file swapped for a FIFO after it was looked at ends its read at once.
    int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return Error { "Failed to open " + source + ": " + last_os_error() };
    // Size, time and mode come from the caller's earlier look at the file, not from the
    // descriptor. The descriptor is closed here whether or not the writer succeeded.
    auto added
        = writer.add_file(name, fd, source, static_cast<std::uint64_t>(st.st_size), st.st_mtime, st.st_mode);
    ::close(fd);
    return added;
}

Result<void> add_dir_to_zip(ZipWriter& writer, std::string const& name, struct stat const& st)
{
    return writer.add_dir(name, st.st_mtime, st.st_mode);
}

// Writes the folder's own entry before its contents, so an empty folder is kept too, and then
// calls itself for each real folder inside. The first failure to write ends the whole walk, while
// entries that can no longer be looked at are passed over.
Result<void> add_tree(
    ZipWriter& writer, std::string const& folder, std::string const& entry_name, struct stat const& st)
{
    // The trailing slash is what makes an entry a folder in a zip; extract_entry tells folders by
    // it.
    QF_TRY_VOID(add_dir_to_zip(writer, entry_name + "/", st));
    // An unreadable folder stays empty in the archive.
    for (auto const& name : folder_names(folder).names) {
        auto path = join_path(folder, name);
        auto child = entry_name + "/" + name;
        // own describes the entry itself and followed what it leads to. A link to a file is thus
        // stored as that file's contents, and a link that leads nowhere is left out.
        struct stat own, followed;
        if (::lstat(path.c_str(), &own) != 0)
            continue;
        if (!S_ISLNK(own.st_mode))
            followed = own;
        else if (::stat(path.c_str(), &followed) != 0)
            continue;
        if (S_ISDIR(followed.st_mode)) {
            // Entering linked folders could send the walk round for ever, as with a link to a
            // folder above it.
            if (S_ISLNK(own.st_mode))
                QF_TRY_VOID(add_dir_to_zip(writer, child + "/", followed)); // a linked folder is not entered
            else
                QF_TRY_VOID(add_tree(writer, path, child, followed));
        } else if (S_ISREG(followed.st_mode)) {
            // Whatever is neither a folder nor a regular file, such as a socket or a FIFO, gets no
            // entry.
            QF_TRY_VOID(add_file_to_zip(writer, path, child, followed));
        }
    }
    return {};
}

// Opens or makes each folder below root without following a link, so no entry can leave the root.
Result<int> open_dirs_below(
    int root_fd, std::vector<std::string> const& parts, size_t count, std::string const& name)
{
    // Works on a duplicate, so root_fd stays open for the caller. Each step closes the folder it
    // came from, and the last descriptor belongs to the caller; with a count of 0 that is a
    // duplicate of the root itself.
    int current = ::dup(root_fd);
    for (size_t i = 0; i < count; ++i) {
        // A name that exists already is fine at this point; whether it is a real folder is decided
        // by the openat below.
        if (::mkdirat(current, parts[i].c_str(), 0777) != 0 && errno != EEXIST) {
            auto failure = last_os_error();
            ::close(current);
            return Error { failure };
        }
        int next = ::openat(current, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(current);
        if (next < 0) {
            // A link or a plain file stands where a folder is needed. Callers tell this refusal
            // from a system error by the beginning of its text, so the wording here and their
            // tests must stay the same.
            if (errno == ELOOP || errno == ENOTDIR)
                return Error { "Unsafe zip entry path: " + name };
            return Error { last_os_error() };
        }
        current = next;
    }
    return current;
}

} // namespace

// Checks all sources before anything is created, then reserves the target name, writes the archive
// under a private name and renames it over the reserved one. Each failure after the reservation
// removes what was made, so the target name is free again.
ArchiveResult compress_zip(std::vector<std::string> const& paths, std::optional<std::string> const& dest_zip)
{
    std::vector<std::string> sources;
    for (auto const& path : paths) {
        std::string trimmed(platform::trim_path_text(path));
        if (!trimmed.empty())
            sources.push_back(trimmed);
    }
    if (sources.empty())
        return fail("No paths to compress");
    for (auto const& source : sources) {
        // A zero byte would end the path early in the system calls, which would then look at
        // another file than the one named.
        if (source.find('\0') != std::string::npos || !exists_followed(source))
            return fail("Path not found: " + source);
    }
    std::string dest;
    if (dest_zip && !platform::trim_path_text(*dest_zip).empty()) {
        dest = std::string(platform::trim_path_text(*dest_zip));
    } else {
        // Without a target the archive is named after the first source and put beside it:
        // "/data/report.txt" gives "/data/report.zip", however many sources follow.
        auto name = final_name(sources[0]);
        auto stem = name ? stem_of(*name) : std::string();
        if (stem.empty() || !is_valid_utf8(stem))
            stem = "archive";
        auto parent = parent_path(sources[0]).value_or(".");
        dest = join_path(parent.empty() ? "." : parent, stem + ".zip");
    }
    if (dest.find('\0') != std::string::npos)
        return fail("Failed to create zip: " + os_error(EINVAL));
    // Looked at without following, so a link that leads nowhere also counts as taken. The
    // exclusive open further down settles the matter if the name appears in between.
    if (exists_unfollowed(dest))
        return fail("Target already exists: " + dest);
    auto folder = parent_path(dest).value_or("");
    if (!folder.empty() && !exists_followed(folder)) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec)
            return fail("Failed to create parent: " + os_error(ec.value()));
    }
    // The name is taken exclusively; the archive is built beside it and renamed onto it when complete.
    int reserved = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (reserved < 0) {
        if (errno == EEXIST)
            return fail("Target already exists: " + dest);
        return fail("Failed to create zip: " + last_os_error());
    }
    ::close(reserved);
    // Being in the target's own folder keeps the final rename within one file system, where it can
    // replace the name in one step.
    auto building = join_path(folder.empty() ? "." : folder, ".qfd-zip-" + random_suffix());
    int out = ::open(building.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0) {
        auto text = last_os_error();
        ::unlink(dest.c_str());
        return fail("Failed to create zip: " + text);
    }
    // For failures while out is still open: it closes out and removes both the unfinished archive
    // and the reserved empty file. After the close below it must not be used, as it would close
    // the descriptor a second time.
    auto abandon = [&](std::string message) {
        ::close(out);
        ::unlink(building.c_str());
        ::unlink(dest.c_str());
        return fail(std::move(message));
    };
    {
        ZipWriter writer(out);
        for (auto const& source : sources) {
            struct stat st;
            // A source that vanished since the check is passed over without failing the run.
            if (::stat(source.c_str(), &st) != 0)
                continue;
            // A source without a final name, such as the root folder, is stored as "item".
            auto base = final_name(source).value_or("item");
            Result<void> added;
            if (S_ISREG(st.st_mode))
                added = add_file_to_zip(writer, source, base, st);
            else if (S_ISDIR(st.st_mode))
                added = add_tree(writer, source, base, st);
            if (!added)
                return abandon(added.error().message);
        }
        if (auto finished = writer.finish(); !finished)
            return abandon(finished.error().message);
    }
    // Some file systems report a failed write only on close, so the result is checked before the
    // archive gets its final name.
    if (::close(out) != 0) {
        auto text = last_os_error();
        ::unlink(building.c_str());
        ::unlink(dest.c_str());
        return fail("Failed to finish zip: " + text);
    }
    // Replaces the reserved empty file in one step, so the target name goes from an empty file
    // straight to the whole archive.
    if (::rename(building.c_str(), dest.c_str()) != 0) {
        auto text = last_os_error();
        ::unlink(building.c_str());
        ::unlink(dest.c_str());
        return fail("Failed to finish zip: " + text);
    }
    return ArchiveResult { true, "Compressed", dest };
}

namespace {

// The folder an extraction fills: the one asked for, else a new folder beside the archive named after it.
std::string extraction_folder(std::string const& path, std::optional<std::string> const& dest_dir)
{
    // A folder the caller names is used even if it exists, and the extraction then fills it; only
    // the folder chosen below has to be a new one.
    if (dest_dir && !platform::trim_path_text(*dest_dir).empty())
        return std::string(platform::trim_path_text(*dest_dir));
    auto name = final_name(path);
    auto stem = name ? stem_of(*name) : std::string();
    if (stem.empty() || !is_valid_utf8(stem))
        stem = "extracted";
    auto parent = parent_path(path).value_or(".");
    // An existing folder of that name may hold the user's edits of an earlier extraction: a new folder is
    // taken instead, so nothing there is replaced.
    return next_numbered_name(parent.empty() ? "." : parent, stem);
}

// The archive opened for reading, or the failure as the caller sees it.
std::variant<zip_t*, ArchiveResult> open_archive(std::string const& path)
{
    int error_code = 0;
    if (zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error_code))
        return archive;
    // The text belongs to the error object, so it is copied into a string before the object is
    // released.
    zip_error_t error;
    zip_error_init_with_code(&error, error_code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    // These codes mean that the file could not be opened or read or that memory ran out; the
    // others are reported as a fault in the archive itself.
    if (error_code == ZIP_ER_OPEN || error_code == ZIP_ER_READ || error_code == ZIP_ER_MEMORY)
        return fail("Failed to open zip: " + text);
    return fail("Invalid zip: " + text);
}

// One extraction into an open destination folder, entry by entry in the archive's order; the first failure
// ends it. What cannot be put in place while the entries are written comes at the end: the links, once
// every file is there, and the folders' times and modes (filling a folder changes its time, and a folder
// without write permission could not be filled).
class Extraction {
public:
    // Takes over both the archive and root_fd; the destructor releases them, so the caller must
    // not.
    Extraction(zip_t* archive, int root_fd, std::string dest)
        : m_archive(archive)
        , m_root_fd(root_fd)
        , m_dest(std::move(dest))
    {
    }
    // A copy would close the descriptor and discard the archive a second time.
    Extraction(Extraction const&) = delete;
    Extraction& operator=(Extraction const&) = delete;
    ~Extraction()
    {
        ::close(m_root_fd);
        zip_discard(m_archive);
    }

    // Both outcomes pass through finish, which adds links and folder times only to a run that
    // succeeded. Files placed before a failure stay where they are.
    ArchiveResult run()
    {
        auto count = zip_get_num_entries(m_archive, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            if (auto failure = extract_entry(i))
                return finish(fail(*failure));
        }
        return finish(ArchiveResult { true, "Extracted", m_dest });
    }

private:
    // A folder is noted by its parts, not by an open descriptor, so an archive with many folders
    // does not use up descriptors; finish opens each one again.
    struct FolderEntry {
        std::vector<std::string> parts;
        std::string name;
        std::optional<std::time_t> mtime;
        std::optional<mode_t> mode;
    };
    struct LinkEntry {
        std::vector<std::string> parts;
        std::string name;
        std::string path; // where it is made
        std::string target;
    };
    // An entry of the archive open for reading.
    struct EntryFile {
        explicit EntryFile(zip_file_t* opened)
            : file(opened)
        {
        }
        EntryFile(EntryFile const&) = delete;
        EntryFile& operator=(EntryFile const&) = delete;
        // Closes the entry on each of the many ways out of extract_entry.
        ~EntryFile() { zip_fclose(file); }
        zip_file_t* file;
    };

    // Writes the entry, or notes it for the end; the failure text, if any.
    std::optional<std::string> extract_entry(zip_int64_t i)
    {
        auto index = static_cast<zip_uint64_t>(i);
        zip_file_t* opened = zip_fopen_index(m_archive, index, 0);
        // An entry that libzip cannot open, such as an encrypted one without a password, ends the
        // extraction here.
        if (!opened)
            return "Failed to read entry " + std::to_string(i) + ": " + zip_error_text(m_archive);
        EntryFile entry { opened };
        std::string name = zip_get_name(m_archive, index, ZIP_FL_ENC_GUESS);
        // From here on paths are built from the checked parts; the raw name serves only for
        // messages and to tell a folder by its trailing separator.
        auto parts = safe_entry_components(name);
        if (!parts)
            return "Unsafe zip entry path: " + name;
        std::string relative;
        for (auto const& part : *parts)
            relative = relative.empty() ? part : relative + "/" + part;
        auto target = join_path(m_dest, relative);
        bool is_dir = name.ends_with("/") || name.ends_with("\\");
        auto unix_mode = entry_unix_mode(m_archive, index);
        // Links leave before any folder is made for them; make_links opens or makes their parents
        // later.
        if (!is_dir && unix_mode && (*unix_mode & S_IFMT) == S_IFLNK)
            return note_link(entry.file, *parts, name, target);
        // A folder entry needs all its parts and a file all but the last: "a/b/" opens a and b,
        // and "a/b/c.txt" opens the same two and leaves "c.txt" to write_file.
        auto folder_fd = open_dirs_below(m_root_fd, *parts, is_dir ? parts->size() : parts->size() - 1, name);
        if (!folder_fd) {
            auto const& message = folder_fd.error().message;
            if (message.starts_with("Unsafe zip entry path: "))
                return message;
            return is_dir
                ? "Failed to create dir " + target + ": " + message
                : "Failed to create parent " + parent_path(target).value_or(m_dest) + ": " + message;
        }
        UniqueFd folder(*folder_fd);
        if (is_dir) {
            // The folder exists now; only its time and mode wait for finish.
            m_folders.push_back({ *parts, name, entry_time(m_archive, index), entry_mode(m_archive, index) });
            return std::nullopt;
        }
        return write_file(entry.file, index, folder.get(), parts->back(), target);
    }

    // A link is made as a link, once every file is in place, and only when it leads inside.
    std::optional<std::string> note_link(zip_file_t* entry, std::vector<std::string> const& parts,
        std::string const& name, std::string const& target)
    {
        // The contents of a link entry are its target path. The limit is checked before each piece
        // is added, so a huge entry cannot fill the memory.
        std::string link_target;
        std::optional<std::string> failure;
        char piece[1024];
        for (zip_int64_t n; !failure && (n = zip_fread(entry, piece, sizeof piece)) != 0;) {
            if (n < 0)
                failure = zip_file_strerror(entry);
            else if (link_target.size() + static_cast<size_t>(n) > ZIP_LINK_TARGET_LIMIT)
                failure = "link target longer than " + std::to_string(ZIP_LINK_TARGET_LIMIT) + " bytes";
            else
                link_target.append(piece, static_cast<size_t>(n));
        }
        if (failure)
            return "Failed to extract " + target + ": " + *failure;
        // The first of two checks: it has only the entry's place and the target text to go by.
        // make_links looks again on the disk, where other links can change where a path leads.
        if (!link_target_stays_inside(parts, link_target))
            return "Unsafe zip entry (symbolic link): " + name;
        m_links.push_back({ parts, name, target, link_target });
        return std::nullopt;
    }

    // Written under a private name and renamed into place: a failed entry leaves no partial file, and an
    // existing link of that name is replaced, never written through. It is created with the archive's
    // permission bits, which the umask narrows as for any new file.
    std::optional<std::string> write_file(zip_file_t* entry, zip_uint64_t index, int folder_fd,
        std::string const& leaf, std::string const& target)
    {
        auto temp = ".qfd-unzip-" + random_suffix();
        // A mode without write permission, such as 0444, does not hinder the writing below, since
        // the descriptor that creates the file is already open for it.
        auto mode = entry_mode(m_archive, index).value_or(0644);
        int out
            = ::openat(folder_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (out < 0)
            return "Failed to create " + target + ": " + last_os_error();
        std::optional<std::string> failure;
        while (true) {
            auto n = zip_fread(entry, m_buffer.data(), m_buffer.size());
            if (n < 0) {
                // libzip also reports a wrong checksum as a read failure at the end of the data,
                // so a damaged entry does not reach its final name.
                failure = zip_file_strerror(entry);
                break;
            }
            if (n == 0)
                break;
            if (::write(out, m_buffer.data(), static_cast<size_t>(n)) != n) {
                failure = last_os_error();
                break;
            }
        }
        // Set after the last write, as each write would move the time again. No mode is passed,
        // because the file got its own when it was created.
        if (!failure)
            apply_time_and_mode(out, entry_time(m_archive, index), std::nullopt);
        // Closed after a failure too, but then the first failure's text is kept.
        if (::close(out) != 0 && !failure)
            failure = last_os_error();
        // Both names are taken relative to the same open folder, so the file lands there even if
        // the path to it has changed. A file or link of that name is replaced; a folder of that
        // name makes the rename fail.
        if (!failure && ::renameat(folder_fd, temp.c_str(), folder_fd, leaf.c_str()) != 0)
            failure = last_os_error();
        if (failure) {
            ::unlinkat(folder_fd, temp.c_str(), 0);
            return "Failed to extract " + target + ": " + *failure;
        }
        return std::nullopt;
    }

    // The links, each made under a private name and renamed into place (so an entry of that name is
    // replaced); then each must still lead inside, through the other links too. A failure takes back the
    // links made.
    std::optional<std::string> make_links()
    {
        // Points into m_links, so nothing may be added to that list while this function runs.
        std::vector<LinkEntry const*> made;
        // Removes the links made so far; entries they replaced do not come back.
        auto undo = [&] {
            for (auto const* link : made)
                ::unlink(link->path.c_str());
        };
        for (auto const& link : m_links) {
            // Parents are opened without following links, so an entry that lies below a link made
            // earlier in this loop is refused.
            auto folder_fd = open_dirs_below(m_root_fd, link.parts, link.parts.size() - 1, link.name);
            if (!folder_fd) {
                undo();
                auto const& message = folder_fd.error().message;
                return message.starts_with("Unsafe zip entry path: ")
                    ? message
                    : "Failed to create parent " + parent_path(link.path).value_or(m_dest) + ": " + message;
            }
            UniqueFd folder(*folder_fd);
            auto temp = ".qfd-unzip-" + random_suffix();
            bool placed = ::symlinkat(link.target.c_str(), folder.get(), temp.c_str()) == 0;
            if (placed
                && ::renameat(folder.get(), temp.c_str(), folder.get(), link.parts.back().c_str()) != 0) {
                // The error text is taken before the clean-up, whose own calls could overwrite the
                // error number.
                auto text = last_os_error();
                ::unlinkat(folder.get(), temp.c_str(), 0);
                undo();
                return "Failed to extract " + link.path + ": " + text;
            }
            if (!placed) {
                auto text = last_os_error();
                undo();
                return "Failed to extract " + link.path + ": " + text;
            }
            made.push_back(&link);
        }
        char buffer[PATH_MAX];
        // The destination may itself be reached through a link, so its real path is what the
        // resolved targets are compared with.
        std::string top = ::realpath(m_dest.c_str(), buffer) ? std::string(buffer) : m_dest;
        // A separate pass, since a target can lead through a link made later. With "x/up" leading
        // to "..", a link to "x/up/../f" reads as "x/f", but on the disk x/up is the root itself
        // and the next ".." leaves it.
        for (auto const& link : m_links) {
            auto folder = parent_path(link.path).value_or(m_dest);
            auto real_folder = ::realpath(folder.c_str(), buffer) ? std::string(buffer) : folder;
            if (!is_path_inside(top, resolved_prefix(join_path(real_folder, link.target)))) {
                undo();
                return "Unsafe zip entry (symbolic link): " + link.name;
            }
        }
        return std::nullopt;
    }

    ArchiveResult finish(ArchiveResult result)
    {
        // Links come before the folder times because making one changes the time of its folder. If
        // they fail, the result is no longer ok and the loop below does nothing.
        if (result.ok && !m_links.empty())
            if (auto failure = make_links())
                result = fail(*failure);
        // Deepest last in the archive's order is usually deepest in the tree: applied from the end.
        for (auto folder = m_folders.rbegin(); result.ok && folder != m_folders.rend(); ++folder) {
            if (auto fd = open_dirs_below(m_root_fd, folder->parts, folder->parts.size(), folder->name)) {
                apply_time_and_mode(*fd, folder->mtime, folder->mode);
                ::close(*fd);
            }
        }
        return result;
    }

    zip_t* m_archive;
    int m_root_fd;
    std::string m_dest;
    std::vector<FolderEntry> m_folders;
    std::vector<LinkEntry> m_links;
    // One buffer serves all entries, so it is allocated once per extraction.
    std::vector<char> m_buffer = std::vector<char>(64 * 1024);
};

} // namespace

ArchiveResult extract_zip(std::string const& zip_path, std::optional<std::string> const& dest_dir)
{
    std::string path(platform::trim_path_text(zip_path));
    struct stat st;
    // stat follows links, so a link to an archive is accepted, while folders and devices are not.
    if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return fail("ZIP not found: " + path);
    auto dest = extraction_folder(path, dest_dir);
    std::error_code ec;
    std::filesystem::create_directories(dest, ec);
    if (ec || dest.find('\0') != std::string::npos)
        return fail("Failed to create dest dir: " + os_error(ec ? ec.value() : EINVAL));
    auto opened = open_archive(path);
    if (auto* failed = std::get_if<ArchiveResult>(&opened))
        return std::move(*failed);
    // The archive must be discarded by hand until an Extraction takes it over, as the failure
    // below does.
    zip_t* archive = std::get<zip_t*>(opened);
    int root_fd = ::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_fd < 0) {
        zip_discard(archive);
        return fail("Failed to create dest dir: " + last_os_error());
    }
    // The temporary lives until the result has been made; its destructor then closes the folder
    // and discards the archive.
    return Extraction(archive, root_fd, std::move(dest)).run();
}

namespace {

// Reads the list of entries once when it is made and keeps the archive open for reading their
// contents. It owns the archive and discards it at the end. The reference that entries() gives is
// valid only as long as the reader.
class LibzipReader final : public ZipReader {
public:
    explicit LibzipReader(zip_t* archive)
        : m_archive(archive)
    {
        auto count = zip_get_num_entries(archive, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            auto index = static_cast<zip_uint64_t>(i);
            ZipEntryInfo info;
            // An entry without a readable name is still added, with its name left as it was.
            // Positions in the list therefore match the archive's own indexes, which read_entry
            // and copy_entry take.
            if (char const* name = zip_get_name(archive, index, ZIP_FL_ENC_GUESS))
                info.name = name;
            zip_stat_t st;
            zip_stat_init(&st);
            // This is the size the archive states. The two reading methods count the bytes that
            // really come out and hold those against their limit.
            if (zip_stat_index(archive, index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
                info.size = st.size;
            info.unix_mode = entry_unix_mode(archive, index);
            m_entries.push_back(std::move(info));
        }
    }
    ~LibzipReader() override { zip_discard(m_archive); }

    std::vector<ZipEntryInfo> const& entries() const override { return m_entries; }

    // Replaces the contents of out. After a failure part way, out still holds the pieces read
    // before it, so the status has to be checked before the data is used.
    ZipEntryCopy read_entry(size_t index, std::string& out, std::uint64_t max_bytes) override
    {
        out.clear();
        zip_file_t* entry = zip_fopen_index(m_archive, index, 0);
        if (!entry)
            return { ZipEntryCopy::Status::OpenFailed, zip_error_text(m_archive) };
        char buffer[4096];
        ZipEntryCopy result;
        for (;;) {
            auto n = zip_fread(entry, buffer, sizeof buffer);
            if (n < 0) {
                result = { ZipEntryCopy::Status::DataFailed, zip_file_strerror(entry) };
                break;
            }
            if (n == 0)
                break;
            // Checked before the piece is added, so out stays within max_bytes: with a limit of
            // 5000 and a longer entry, 4096 bytes may be held when the next piece ends the read.
            // An entry of exactly the limit passes.
            if (out.size() + static_cast<size_t>(n) > max_bytes) {
                result = { ZipEntryCopy::Status::TooLarge, "entry larger than allowed" };
                break;
            }
            out.append(buffer, static_cast<size_t>(n));
        }
        zip_fclose(entry);
        return result;
    }

    // Like read_entry, but writes to fd from its current position. The descriptor stays open and
    // belongs to the caller, as does the clean-up of what was written before a failure.
    ZipEntryCopy copy_entry(size_t index, int fd, std::uint64_t max_bytes) override
    {
        zip_file_t* entry = zip_fopen_index(m_archive, index, 0);
        if (!entry)
            return { ZipEntryCopy::Status::OpenFailed, zip_error_text(m_archive) };
        std::vector<char> buffer(64 * 1024);
        std::uint64_t written = 0;
        ZipEntryCopy result;
        for (;;) {
            auto n = zip_fread(entry, buffer.data(), buffer.size());
            if (n < 0) {
                result = { ZipEntryCopy::Status::DataFailed, zip_file_strerror(entry) };
                break;
            }
            if (n == 0)
                break;
            written += static_cast<std::uint64_t>(n);
            // Counted before the write, so no more than max_bytes reach fd.
            if (written > max_bytes) {
                result = { ZipEntryCopy::Status::TooLarge, "entry larger than allowed" };
                break;
            }
            if (::write(fd, buffer.data(), static_cast<size_t>(n)) != n) {
                result = { ZipEntryCopy::Status::WriteFailed, last_os_error() };
                break;
            }
        }
        zip_fclose(entry);
        return result;
    }

private:
    zip_t* m_archive;
    std::vector<ZipEntryInfo> m_entries;
};

} // namespace

ZipOpened open_zip_reader(std::string const& zip_path)
{
    int error_code = 0;
    // ZIP_CHECKCONS adds libzip's stricter consistency checks, which open_archive does not ask
    // for, so an archive that extract_zip opens can be refused here.
    zip_t* archive = zip_open(zip_path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error_code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, error_code);
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        // Tells a caller whether the file could not be opened or read, or whether its contents
        // were refused.
        bool open_failed
            = error_code == ZIP_ER_OPEN || error_code == ZIP_ER_READ || error_code == ZIP_ER_MEMORY;
        return ZipOpened { nullptr, open_failed, text };
    }
    return ZipOpened { std::make_unique<LibzipReader>(archive), false, {} };
}

} // namespace qf::file_ops::zip_impl

// C linkage and default visibility give the function a plain exported name, so it can be looked up
// in the built module. The table is static, so the pointer stays valid while the module is loaded,
// and callers must not free it.
extern "C" __attribute__((visibility("default"))) qf::file_ops::ZipModule const* qf_zip_module_v1()
{
    namespace impl = qf::file_ops::zip_impl;
    // The functions are matched to the fields of ZipModule by position, so their order here must
    // follow the order there.
    static constexpr qf::file_ops::ZipModule table { impl::compress_zip, impl::extract_zip,
        impl::open_zip_reader };
    return &table;
}
