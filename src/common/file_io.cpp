/*
 * Reads go through open_user_file, which checks the opened descriptor before a byte is read, and
 * read_user_file, which holds the content to a limit. Writes go through AtomicWrite: create opens
 * a temporary beside the target, write fills it, and commit flushes it and gives it the target's
 * name. Temporary names carry the pid and start time of their process, so the sweeps can tell
 * leftovers from files still being written. The sweeps share in-process sets of folders already
 * done, and a folder is swept before the first temporary is made in it.
 */
#include "common/file_io.h"

#include "common/process.h"
#include "common/text.h"
#include "common/working_names.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace qf {

namespace fs = std::filesystem;

namespace {

std::string read_failure(fs::path const& path, std::string_view why)
{
    return "Failed to read " + path.string() + ": " + std::string(why);
}

// Whole mebibytes are shortened, anything else stays exact: 67108864 gives "64 MiB", 1572864 gives
// "1572864 bytes".
std::string size_text(std::uint64_t bytes)
{
    constexpr std::uint64_t MIB = std::uint64_t(1) << 20;
    if (bytes >= MIB && bytes % MIB == 0)
        return std::to_string(bytes / MIB) + " MiB";
    return std::to_string(bytes) + " bytes";
}

} // namespace

Result<std::optional<UniqueFd>> open_user_file(fs::path const& path, struct stat* info)
{
    // Without O_NONBLOCK opening a FIFO waits for a writer; O_NOCTTY keeps a terminal from becoming ours.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) {
        // ENOENT alone becomes nullopt; a permission or I/O failure has to stay an error, or a
        // caller could take an unreadable file for a missing one.
        if (errno == ENOENT)
            return std::optional<UniqueFd> {};
        return Error { read_failure(path, os_error_text(errno)) };
    }
    // The descriptor is examined, not the path, so the file checked is the one that will be read
    // even if the path is replaced meanwhile.
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return Error { read_failure(path, os_error_text(errno)) };
    // Opening a folder read-only succeeds, so it is turned away here, with the system's own text
    // for it.
    if (S_ISDIR(st.st_mode))
        return Error { read_failure(path, os_error_text(EISDIR)) };
    if (!S_ISREG(st.st_mode))
        return Error { read_failure(path, "not a regular file") };
    // info is filled on success only; after an error or a missing file the caller's struct is
    // untouched.
    if (info)
        *info = st;
    return std::optional<UniqueFd> { std::move(fd) };
}

Result<std::optional<std::string>> read_user_file(fs::path const& path, std::uint64_t max_bytes)
{
    struct stat st;
    auto opened = QF_TRY(open_user_file(path, &st));
    if (!opened)
        return std::optional<std::string> {};
    auto too_large = [&] { return Error { read_failure(path, "larger than " + size_text(max_bytes)) }; };
    // A regular file's stated size refuses a large file before any of it is read. A file of
    // exactly max_bytes passes, here and in the loop.
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes)
        return too_large();
    std::string data;
    char buffer[65536];
    for (;;) {
        auto n = ::read(opened->get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Error { read_failure(path, os_error_text(errno)) };
        }
        if (n == 0)
            break;
        // A file that grows while it is read, or reports no size (as /proc files do), is held to the limit.
        if (data.size() + static_cast<size_t>(n) > max_bytes)
            return too_large();
        data.append(buffer, static_cast<size_t>(n));
    }
    return std::optional<std::string> { std::move(data) };
}

Result<std::optional<std::string>> read_file_if_exists(fs::path const& path) { return read_user_file(path); }

Result<std::vector<fs::path>> folder_entries(
    fs::path const& folder, std::string_view open_error, std::string_view entry_error)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // An error in opening the folder and one met while stepping through it are told apart, so each
    // gets its own text. A failed step drops the entries gathered so far instead of returning a
    // partial list.
    if (ec)
        return Error { std::string(open_error) + os_error_text(ec.value()) };
    std::vector<fs::path> entries;
    // A failed step leaves the iterator at its end with the error set.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        entries.push_back(it->path());
    if (ec)
        return Error { std::string(entry_error) + os_error_text(ec.value()) };
    return entries;
}

AtomicWrite::AtomicWrite(fs::path target, fs::path temp, int fd)
    : m_target(std::move(target))
    , m_temp(std::move(temp))
    , m_fd(fd)
{
}

// Taking the descriptor out of other leaves it at -1, so its destructor neither closes the file
// nor removes the temporary that now belongs to this object.
AtomicWrite::AtomicWrite(AtomicWrite&& other) noexcept
    : m_target(std::move(other.m_target))
    , m_temp(std::move(other.m_temp))
    , m_fd(std::exchange(other.m_fd, -1))
{
}

AtomicWrite::~AtomicWrite() { discard(); }

namespace {

// Temporaries of the older spelling ".NAME.tmp-XXXXXX" carry no owner: removed once they are this old.
constexpr auto LEGACY_TEMP_AGE = std::chrono::hours(1);

// A bare file name such as "a.txt" has an empty parent, which open and opendir would not accept as
// the current folder.
fs::path folder_of(fs::path const& target)
{
    auto folder = target.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// The folder as one spelling, for the once-per-folder sweeps.
std::string folder_key(fs::path const& folder)
{
    std::error_code ec;
    auto absolute = fs::absolute(folder, ec);
    // The path is tidied as text only: "/srv/x/../y" becomes "/srv/y", and symbolic links are not
    // followed. Two spellings that still differ cost no more than a second sweep.
    return (ec ? folder : absolute).lexically_normal().string();
}

// The keys of the sweeps that have run in this process: each sweep runs once per folder.
class SweptFolders {
public:
    bool first_time(std::string key)
    {
        std::scoped_lock lock(m_mutex);
        // insert reports true just for the first caller with this key. The key is recorded before
        // the sweep runs, so a second caller goes on without waiting for it, and a sweep that
        // fails is not tried again in this process.
        return m_done.insert(std::move(key)).second;
    }

private:
    std::mutex m_mutex; // Guards m_done.
    std::set<std::string> m_done;
};

// The names of the folder's entries that `wanted` takes, all read before the caller removes any.
template<class Wanted> std::vector<std::string> names_in_folder(fs::path const& folder, Wanted wanted)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened yields no names, so a sweep passes over it silently.
    if (!dir)
        return names;
    while (auto* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (wanted(name))
            names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

Result<std::pair<fs::path, int>> make_named_temp(fs::path const& target, unsigned mode)
{
    auto temp = create_owned_temp(target, mode);
    if (!temp)
        return Error { "Failed to write " + target.string() + ": " + temp.error().message };
    // release() hands the bare descriptor to the caller, who must close it; AtomicWrite keeps it
    // in m_fd.
    return std::pair { std::move(temp->path), temp->fd.release() };
}

void remove_legacy_temps(fs::path const& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    auto now = std::chrono::system_clock::now();
    while (auto* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        auto at = name.rfind(".tmp-");
        // Exactly six characters without a dash must follow ".tmp-": ".a.tmp-Ab3dE9" has the mark
        // at 2 and a length of 2 + 5 + 6 = 13. Names with an owner tag contain dashes there and
        // are left to temp_owner.
        if (name.size() < 2 || name[0] != '.' || at == std::string_view::npos || at == 0
            || name.size() != at + 5 + 6 || name.substr(at + 5).find('-') != std::string_view::npos)
            continue;
        struct stat st;
        // The entry itself is judged, not what a link points to, and relative to the open folder.
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        auto modified = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        // With no owner to ask, age decides. A modification time in the future gives a negative
        // age, so that file stays.
        if (now - modified > LEGACY_TEMP_AGE)
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

// ".NAME.tmp-{owner tag}-XXXXXX": a non-empty NAME, an owner tag of two numbers and mkostemp's six letters
// and digits. The owner tag, when the name has exactly this form.
std::optional<std::string_view> temp_owner(std::string_view name)
{
    // For ".a.txt.tmp-812-5567-Ab3dE9" the mark is at 6 and the rest is "812-5567-Ab3dE9"; the
    // dash seven from its end splits off the random part and leaves the tag "812-5567". The last
    // mark counts, since NAME may contain ".tmp-" too.
    auto at = name.rfind(".tmp-");
    if (name.size() < 2 || name[0] != '.' || at == std::string_view::npos || at < 2)
        return std::nullopt;
    auto rest = name.substr(at + 5);
    // The shortest tag, such as "1-2", takes three characters; the dash and the random part take
    // seven.
    if (rest.size() < 3 + 7 || rest[rest.size() - 7] != '-')
        return std::nullopt;
    for (char c : rest.substr(rest.size() - 6))
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return std::nullopt;
    auto tag = rest.substr(0, rest.size() - 7);
    auto dash = tag.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == tag.size())
        return std::nullopt;
    // Every character but the first dash must be a digit, so a second dash in the tag also rejects
    // the name.
    for (size_t i = 0; i < tag.size(); ++i)
        if (i != dash && !std::isdigit(static_cast<unsigned char>(tag[i])))
            return std::nullopt;
    return tag;
}

} // namespace

std::string owner_tag()
{
    auto pid = ::getpid();
    // The start ticks tell this process from a later one given the same pid; 0 stands in when they
    // cannot be read.
    return std::to_string(pid) + "-" + std::to_string(process::process_start_ticks(pid).value_or(0));
}

// Text that does not parse answers false, so callers keep an entry whose owner is unclear. In
// "812-5567-Ab3dE9" the pid 812 must end at a dash and the ticks 5567 at a dash or the end of the
// text.
bool owner_tag_is_gone(std::string_view text)
{
    unsigned long long pid = 0, ticks = 0;
    auto first = std::from_chars(text.data(), text.data() + text.size(), pid);
    // The upper bound keeps the number within a 32-bit signed pid, so the cast below cannot turn
    // it into another process or a negative pid.
    if (first.ec != std::errc() || first.ptr == text.data() || first.ptr == text.data() + text.size()
        || *first.ptr != '-' || pid == 0 || pid > 0x7fffffff)
        return false;
    auto second = std::from_chars(first.ptr + 1, text.data() + text.size(), ticks);
    if (second.ec != std::errc() || second.ptr == first.ptr + 1
        || (second.ptr != text.data() + text.size() && *second.ptr != '-'))
        return false;
    return !process::identity_matches({ static_cast<pid_t>(pid), ticks });
}

void remove_stale_owned_entries(
    fs::path const& folder, std::string_view prefix, void (*remove)(fs::path const&))
{
    static SweptFolders swept;
    // The prefix is part of the key, so different kinds of entries in one folder each get their
    // own sweep.
    if (!swept.first_time(std::string(prefix) + "\n" + folder_key(folder)))
        return;
    auto stale = names_in_folder(folder, [prefix](std::string_view name) {
        return name.starts_with(prefix) && owner_tag_is_gone(name.substr(prefix.size()));
    });
    for (auto const& name : stale)
        remove(folder / name);
}

void remove_stale_temps(fs::path const& folder)
{
    static SweptFolders swept;
    auto dir = folder.empty() ? fs::path(".") : folder;
    if (!swept.first_time(folder_key(dir)))
        return;
    remove_legacy_temps(dir);
    auto stale = names_in_folder(dir, [](std::string_view name) {
        auto tag = temp_owner(name);
        return tag && owner_tag_is_gone(*tag);
    });
    for (auto const& name : stale) {
        struct stat st;
        auto path = dir / name;
        // The name alone is not enough: lstat does not follow links, so a link or folder of this
        // form is left in place.
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(path.c_str());
    }
}

Result<OwnedTemp> create_owned_temp(fs::path const& target, unsigned mode)
{
    auto folder = folder_of(target);
    remove_stale_temps(folder);
    // Noted before the file exists: a kill right after its creation is cleared by the next start.
    note_working_folder(folder);
    // The tag is what lets a later sweep recognise the file once this process is gone; fit_name
    // keeps the whole name within the length limit.
    auto name = fit_name("." + target.filename().string(), ".tmp-" + owner_tag() + "-XXXXXX");
    std::string pattern = (folder / name).string();
    // mkostemp creates the file exclusively and writes the chosen letters into pattern, which is
    // the real path from then on. It creates the file for its owner alone, so the requested mode
    // is set afterwards.
    UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd.valid())
        return Error { os_error_text(errno) };
    ::fchmod(fd.get(), static_cast<mode_t>(mode));
    return OwnedTemp { fs::path(pattern), std::move(fd) };
}

Result<AtomicWrite> AtomicWrite::create(fs::path target, unsigned mode)
{
    auto folder = folder_of(target);
    remove_stale_temps(folder);
    // Unnamed until commit: a crash before then leaves nothing in the folder.
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, static_cast<mode_t>(mode));
    // open() reduces the mode by the umask; the fchmod sets exactly the bits asked for.
    if (fd >= 0) {
        ::fchmod(fd, static_cast<mode_t>(mode));
        return AtomicWrite(std::move(target), fs::path(), fd);
    }
    // These errors can mean that unnamed files are not supported here, so a named temporary is
    // tried. ENOENT may also mean a missing folder; the named attempt then fails and reports it.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
        return Error { "Failed to write " + target.string() + ": " + os_error_text(errno) };
    auto [temp, named_fd] = QF_TRY(make_named_temp(target, mode));
    return AtomicWrite(std::move(target), std::move(temp), named_fd);
}

// May be called repeatedly, each call adding to the end. After an error the target is still
// untouched, and discard or the destructor removes what was written.
Result<void> AtomicWrite::write(std::string_view bytes)
{
    if (m_fd < 0)
        return Error { "Failed to write " + m_target.string() + ": already finished" };
    while (!bytes.empty()) {
        auto n = ::write(m_fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Error { "Failed to write " + m_target.string() + ": " + os_error_text(errno) };
        }
        // The system may take fewer bytes than offered; the loop goes on with the remainder.
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

// An open m_fd means the write is unfinished. Success closes it, so a later write or commit
// answers "already finished" and the destructor has nothing to remove.
Result<void> AtomicWrite::commit()
{
    if (m_fd < 0)
        return Error { "Failed to write " + m_target.string() + ": already finished" };
    // The error number is passed by value before discard runs, since closing and unlinking can
    // change errno.
    auto fail = [&](int error) -> Result<void> {
        discard();
        return Error { "Failed to write " + m_target.string() + ": " + os_error_text(error) };
    };
    // The content is flushed before the file gets its final name; otherwise a crash could leave
    // the target's name on incomplete data.
    if (::fsync(m_fd) != 0)
        return fail(errno);
    if (m_temp.empty()) {
        // A name for the unnamed file: linked straight to a target that does not exist yet, otherwise to
        // an owned temporary name that then replaces the target in one rename.
        auto self = "/proc/self/fd/" + std::to_string(m_fd);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, m_target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            ::close(std::exchange(m_fd, -1));
        } else {
            // linkat does not replace an existing name, so EEXIST means there is an old target to
            // be renamed over.
            if (errno != EEXIST)
                return fail(errno);
            for (int attempt = 0;; ++attempt) {
                // The temporary is made only to find a free name with the owner tag, then removed
                // so that linkat can take that name. Should another file claim it in between, a
                // new name is tried, up to eleven in all.
                auto [temp, probe] = QF_TRY(make_named_temp(m_target, 0600));
                ::close(probe);
                ::unlink(temp.c_str());
                if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                    // Set once the link exists; until then discard must not unlink a name that is
                    // not ours.
                    m_temp = temp;
                    break;
                }
                if (errno != EEXIST || attempt == 10)
                    return fail(errno);
            }
            ::close(std::exchange(m_fd, -1));
        }
    } else {
        ::close(std::exchange(m_fd, -1));
    }
    // Both names are in one folder, so the rename swaps the old file for the new in one step, and
    // readers see one or the other whole.
    if (!m_temp.empty() && ::rename(m_temp.c_str(), m_target.c_str()) != 0) {
        // Kept before unlink can change errno. The descriptor is already closed, so discard would
        // do nothing and the temporary is removed here.
        int saved = errno;
        ::unlink(m_temp.c_str());
        m_temp.clear();
        return Error { "Failed to write " + m_target.string() + ": " + os_error_text(saved) };
    }
    // Make the link or rename itself durable.
    int dir_fd = ::open(folder_of(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The target already holds the new content, so failing to open or flush the folder is not
    // reported as a failed write.
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
    m_temp.clear();
    return {};
}

void AtomicWrite::discard()
{
    // Harmless to repeat, and after commit: the descriptor is -1 by then. An unnamed file vanishes
    // with its descriptor; a named one must be unlinked.
    if (m_fd >= 0) {
        ::close(std::exchange(m_fd, -1));
        if (!m_temp.empty())
            ::unlink(m_temp.c_str());
        m_temp.clear();
    }
}

Result<void> write_file_atomic(fs::path const& path, std::string_view bytes, unsigned mode)
{
    auto folder = path.parent_path();
    // An empty parent means the current folder, which needs no creating. Folders that exist
    // already are no error.
    if (!folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec)
            return Error { "Failed to create " + folder.string() + ": " + ec.message() };
    }
    // If a later step fails, the writer's destructor clears the temporary on return.
    auto writer = QF_TRY(AtomicWrite::create(path, mode));
    QF_TRY_VOID(writer.write(bytes));
    return writer.commit();
}

namespace {

// The writers above name the file in their messages ("Failed to write <path>: <system text>"); keep the
// system's text after it.
std::string system_text(Error const& error, fs::path const& path)
{
    // With path "/a/b", "Failed to read /a/b: Permission denied" becomes "Permission denied". The
    // match is literal, so the wording here and in the functions above must change together; a
    // message that does not match is returned whole.
    for (auto verb : { "Failed to read ", "Failed to write ", "Failed to create " }) {
        auto prefix = verb + path.string() + ": ";
        if (error.message.starts_with(prefix))
            return error.message.substr(prefix.size());
    }
    return error.message;
}

} // namespace

Result<std::optional<std::string>> read_file_if_exists(fs::path const& path, std::string_view error_prefix)
{
    // A missing file passes through as nullopt; the prefix is put on errors only.
    auto bytes = read_file_if_exists(path);
    if (!bytes)
        return Error { std::string(error_prefix) + system_text(bytes.error(), path) };
    return bytes;
}

Result<void> replace_file(fs::path const& path, std::string_view bytes, ReplaceFile const& how)
{
    unsigned mode = how.mode;
    if (how.keep_mode || how.skip_unchanged) {
        struct stat info { };
        // A missing or non-regular target keeps how.mode and goes straight to the write.
        if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            if (how.keep_mode)
                mode = info.st_mode & 07777;
            if (how.skip_unchanged) {
                auto current = read_file_if_exists(path);
                // A failed read, including a file over the read limit, merely means that the write
                // goes ahead. When the bytes match, the mode is left as it is too.
                if (current && *current && **current == bytes)
                    return {};
            }
        }
    }
    auto fail = [&](Error const& error, std::string const& prefix) {
        return Error { prefix + system_text(error, path) };
    };
    auto writer = AtomicWrite::create(path, mode);
    if (!writer)
        return fail(writer.error(), how.error_prefix);
    if (auto written = writer->write(bytes); !written)
        return fail(written.error(), how.error_prefix);
    // Covers every failure of commit, and falls back to the general prefix when no separate one is
    // given.
    if (auto committed = writer->commit(); !committed)
        return fail(committed.error(), how.commit_error_prefix.value_or(how.error_prefix));
    return {};
}

unsigned current_umask()
{
    // umask() can only be read by setting it, which would change it for every thread for a moment.
    auto status = read_user_file("/proc/self/status", 1 << 16);
    if (!status || !*status)
        return 022;
    auto at = (*status)->find("\nUmask:");
    if (at == std::string::npos)
        return 022;
    // The offset passes the newline, "Umask:" and the tab, 1 + 6 + 1 = 8 characters; the digits
    // are octal, so "0022" gives 022. Without the file or the field the answer is 022.
    return static_cast<unsigned>(std::strtoul((*status)->c_str() + at + 8, nullptr, 8) & 0777);
}

Result<fs::path> keep_aside(fs::path const& path)
{
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
                  .count();
    auto aside = path;
    // Appended to the whole name, so "a.json" becomes "a.json.damaged-" and the milliseconds, in
    // the same folder; the rename therefore copies nothing.
    aside += ".damaged-" + std::to_string(ms);
    std::error_code ec;
    fs::rename(path, aside, ec);
    if (ec)
        return Error { "Failed to keep " + path.string() + " aside: " + ec.message() };
    return aside;
}

} // namespace qf
