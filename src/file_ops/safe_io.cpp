#include "file_ops/safe_io.h"

#include "common/file_io.h"
#include "common/text.h"
#include "common/working_names.h"
#include "file_ops/paths.h"
#include "file_ops/result.h"
#include "platform/file_renames.h"
#include "platform/platform_adapter.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace qf::file_ops {

namespace {

std::atomic<std::uint64_t> g_staging_counter { 1 };

constexpr size_t CHUNK = 1024 * 1024;

struct Fd {
    int fd { -1 };
    explicit Fd(int f)
        : fd(f)
    {
    }
    Fd(Fd const&) = delete;
    Fd& operator=(Fd const&) = delete;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

Result<void> create_dirs(std::string const& path)
{
    if (path.empty() || is_dir_followed(path))
        return {};
    if (auto parent = parent_path(path); parent && !parent->empty())
        QF_TRY_VOID(create_dirs(*parent));
    if (::mkdir(path.c_str(), 0777) != 0 && !(errno == EEXIST && is_dir_followed(path)))
        return Error { last_os_error() };
    return {};
}

struct CopyControl {
    ByteCallback const& on_bytes;
    CancelFlag const& cancel;
    bool stopped() const { return cancel && cancel->load(); }
};

// size is the source's size when it was opened: a short copy that reaches it is taken as its end, without
// one more call to see the end (a file that grew meanwhile gives a full chunk, and the loop goes on).
Result<void> copy_file_data(int in, int out, std::uint64_t size, CopyControl const& control)
{
    std::uint64_t total = 0;
    bool use_range = true;
    std::vector<char> buffer;
    // Without progress or cancel the kernel copies as much as it likes per call; otherwise each call is
    // one chunk, so progress is reported and a cancel seen between chunks.
    size_t step = control.on_bytes || control.cancel ? CHUNK : (size_t(1) << 30);
    while (true) {
        if (control.stopped())
            return Error { COPY_CANCELLED };
        ssize_t n = -1;
        if (use_range) {
            n = ::copy_file_range(in, nullptr, out, nullptr, step, 0);
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                use_range = false;
                continue;
            }
            if (n < 0)
                return Error { (errno == ENOSPC || errno == EDQUOT ? "Failed to write destination file: "
                                                                   : "Failed to copy file: ")
                    + last_os_error() };
        } else {
            if (buffer.empty())
                buffer.resize(CHUNK);
            n = ::read(in, buffer.data(), buffer.size());
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return Error { "Failed to read source file: " + last_os_error() };
            }
            for (ssize_t written = 0; written < n;) {
                auto w = ::write(out, buffer.data() + written, static_cast<size_t>(n - written));
                if (w < 0) {
                    if (errno == EINTR)
                        continue;
                    return Error { "Failed to write destination file: " + last_os_error() };
                }
                written += w;
            }
        }
        if (n == 0)
            break;
        total += static_cast<std::uint64_t>(n);
        if (control.on_bytes)
            control.on_bytes(static_cast<std::uint64_t>(n));
        if (use_range && size > 0 && static_cast<size_t>(n) < step && total >= size)
            break;
    }
    return {};
}

// The modification time, with the access time, kept as the system's own file copy keeps them.
void keep_times(int fd, struct stat const& source)
{
    struct timespec times[2] = { source.st_atim, source.st_mtim };
    ::futimens(fd, times);
}

Result<void> copy_one_file(
    std::string const& source, std::string const& dest, CopyControl const& control, bool parent_made)
{
    if (auto parent = parent_path(dest); !parent_made && parent && !parent->empty()) {
        if (auto made = create_dirs(*parent); !made)
            return Error { "Failed to create parent directory: " + made.error().message };
    }
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (in.fd < 0)
        return Error { "Failed to open source file: " + last_os_error() };
    struct stat st;
    if (::fstat(in.fd, &st) != 0)
        return Error { "Failed to open source file: " + last_os_error() };
    // A pipe or device would block or never end: only regular files have content to copy.
    if (!S_ISREG(st.st_mode))
        return Error { "Failed to open source file: " + os_error(ENOTSUP) };
    ::fcntl(in.fd, F_SETFL, 0);
    // Read-ahead hints matter for files of more than one chunk; for a small file they are a call for nothing.
    if (static_cast<std::uint64_t>(st.st_size) > CHUNK)
        ::posix_fadvise(in.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // Exclusive and without following a link: a name planted at the staging path is never written through.
    Fd out(::open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.fd < 0)
        return Error { "Failed to create destination file: " + last_os_error() };
    QF_TRY_VOID(copy_file_data(in.fd, out.fd, static_cast<std::uint64_t>(st.st_size), control));
    ::fchmod(out.fd, st.st_mode & 0777);
    keep_times(out.fd, st);
    if (::close(out.fd) != 0) {
        out.fd = -1;
        return Error { "Failed to write destination file: " + last_os_error() };
    }
    out.fd = -1;
    return {};
}

Result<void> copy_link(std::string const& source, std::string const& dest)
{
    std::string target(PATH_MAX, '\0');
    auto n = ::readlink(source.c_str(), target.data(), target.size());
    if (n < 0)
        return Error { "Failed to read link: " + last_os_error() };
    target.resize(static_cast<size_t>(n));
    if (::symlink(target.c_str(), dest.c_str()) != 0)
        return Error { "Failed to create link: " + last_os_error() };
    struct stat st;
    if (::lstat(source.c_str(), &st) == 0) {
        struct timespec times[2] = { st.st_atim, st.st_mtim };
        ::utimensat(AT_FDCWD, dest.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    return {};
}

// parent_made: dest's folder was just made by the caller (an entry inside a copied folder).
Result<void> copy_tree_inner(std::string const& source, std::string const& dest, CopyControl const& control,
    bool follow_link, bool parent_made = false)
{
    struct stat st;
    // Inside a tree a link is an entry of its own; the top source is what the user picked and followed.
    bool known = !follow_link && ::lstat(source.c_str(), &st) == 0;
    if (known && S_ISLNK(st.st_mode))
        return copy_link(source, dest);
    if ((known || ::stat(source.c_str(), &st) == 0) && S_ISDIR(st.st_mode)) {
        if (auto parent = parent_path(dest);
            !parent_made && parent && !parent->empty() && !is_dir_followed(*parent)) {
            if (auto made = create_dirs(*parent); !made)
                return Error { "Failed to create directory: " + made.error().message };
        }
        if (::mkdir(dest.c_str(), 0700) != 0)
            return Error { "Failed to create directory: " + last_os_error() };
        auto listed = folder_names(source);
        if (listed.open_error != 0)
            return Error { "Failed to read directory: " + os_error(listed.open_error) };
        if (listed.read_error != 0)
            return Error { "Failed to read entry: " + os_error(listed.read_error) };
        for (auto const& name : listed.names)
            QF_TRY_VOID(
                copy_tree_inner(join_path(source, name), join_path(dest, name), control, false, true));
        // Mode and times last: the entries written above would change the folder's time, and a folder
        // without write permission could not have been filled.
        Fd dir(::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (dir.fd >= 0) {
            ::fchmod(dir.fd, st.st_mode & 0777);
            keep_times(dir.fd, st);
        }
        return {};
    }
    return copy_one_file(source, dest, control, parent_made);
}

void count_tree(int dir_fd, TreeFingerprint& print)
{
    walk_tree_at(dir_fd, [&print](int folder_fd, char const* name, struct stat const& st) {
        if (S_ISLNK(st.st_mode)) {
            // A link is compared by its target text, never followed.
            char target[PATH_MAX];
            auto n = ::readlinkat(folder_fd, name, target, sizeof target);
            ++print.links;
            std::uint64_t hash = 1469598103934665603ull;
            for (ssize_t i = 0; i < n; ++i)
                hash = (hash ^ static_cast<unsigned char>(target[i])) * 1099511628211ull;
            print.link_targets += hash;
        } else if (S_ISDIR(st.st_mode)) {
            ++print.dirs;
        } else {
            ++print.files;
            print.bytes += static_cast<std::uint64_t>(st.st_size);
        }
    });
}

// Removes a tree through directory handles, never following a link inside it. Entries of a folder
// without write permission are removed as well: the folder gets the owner's write bit first.
int remove_tree_at(int parent_fd, char const* name)
{
    int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        int e = errno;
        ::close(fd);
        return e;
    }
    int failure = 0;
    bool made_writable = false;
    std::vector<std::string> names;
    while (auto* entry = ::readdir(dir)) {
        std::string_view entry_name = entry->d_name;
        if (entry_name != "." && entry_name != "..")
            names.emplace_back(entry_name);
    }
    for (auto const& child : names) {
        struct stat st;
        if (::fstatat(::dirfd(dir), child.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        for (int attempt = 0; attempt < 2; ++attempt) {
            int e = 0;
            if (S_ISDIR(st.st_mode)) {
                e = remove_tree_at(::dirfd(dir), child.c_str());
                if (e == 0 && ::unlinkat(::dirfd(dir), child.c_str(), AT_REMOVEDIR) != 0)
                    e = errno;
            } else if (::unlinkat(::dirfd(dir), child.c_str(), 0) != 0) {
                e = errno;
            }
            if (e == EACCES && !made_writable) {
                made_writable = true;
                struct stat self;
                if (::fstat(::dirfd(dir), &self) == 0)
                    ::fchmod(::dirfd(dir), (self.st_mode & 07777) | S_IWUSR | S_IXUSR);
                continue;
            }
            if (e != 0 && failure == 0)
                failure = e;
            break;
        }
    }
    ::closedir(dir);
    return failure;
}

} // namespace

FolderNames folder_names(std::string const& path)
{
    FolderNames listed;
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        listed.open_error = errno;
        return listed;
    }
    errno = 0;
    while (auto* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            listed.names.emplace_back(name);
        errno = 0;
    }
    listed.read_error = errno;
    ::closedir(dir);
    return listed;
}

void walk_tree_at(int dir_fd, TreeVisitor const& visit)
{
    DIR* dir = ::fdopendir(dir_fd);
    if (!dir) {
        ::close(dir_fd);
        return;
    }
    while (auto* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st;
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        visit(::dirfd(dir), entry->d_name, st);
        if (S_ISDIR(st.st_mode)) {
            int child
                = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                walk_tree_at(child, visit);
        }
    }
    ::closedir(dir);
}

std::string to_string(TreeFingerprint const& print)
{
    std::string links = print.links ? ", links: " + std::to_string(print.links) : std::string();
    return "TreeFingerprint { files: " + std::to_string(print.files) + ", dirs: " + std::to_string(print.dirs)
        + ", bytes: " + std::to_string(print.bytes) + links + " }";
}

std::string staging_path_for(std::string const& parent, std::string const& name)
{
    std::string clean = name;
    for (auto& c : clean)
        if (c == '/' || c == ':' || c == '\\')
            c = '_';
    // The folder goes into this process's journal before the first staging name is made in it, so the
    // next start clears what a kill leaves here; what a killed run left goes the first time the folder is
    // used again as well.
    note_working_folder(parent.empty() ? "." : parent);
    remove_stale_staging(parent.empty() ? "." : parent);
    auto counter = g_staging_counter.fetch_add(1);
    // The name part is shortened where the whole would be too long a name: the entry it stands for may
    // have the longest name there is.
    return join_path(parent,
        fit_name(
            std::string(STAGING_PREFIX) + owner_tag() + "-" + std::to_string(counter) + "-" + clean, ""));
}

Result<void> copy_tree_to(std::string const& source, std::string const& dest, ByteCallback const& on_bytes,
    CancelFlag const& cancel, bool link_as_link)
{
    return copy_tree_inner(source, dest, CopyControl { on_bytes, cancel }, !link_as_link);
}

Result<TreeFingerprint> tree_fingerprint(platform::PathRules const& rules, std::string const& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return TreeFingerprint { 1, 0, static_cast<std::uint64_t>(st.st_size), 0, 0 };
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        TreeFingerprint print { 0, 1, 0, 0, 0 };
        int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0)
            count_tree(fd, print);
        return print;
    }
    return Error { "Not a file or directory: " + rules.normalize_path(path) };
}

Result<void> verify_staged_copy(
    platform::PathRules const& rules, std::string const& source, std::string const& staged, bool link_as_link)
{
    if (link_as_link && is_symlink(source)) {
        auto text_of = [](std::string const& path) {
            std::string target(PATH_MAX, '\0');
            auto n = ::readlink(path.c_str(), target.data(), target.size());
            target.resize(n < 0 ? 0 : static_cast<size_t>(n));
            return target;
        };
        if (!is_symlink(staged) || text_of(source) != text_of(staged))
            return Error { "Verification failed: link " + rules.normalize_path(staged)
                + " differs from its source" };
        return {};
    }
    if (!exists_followed(staged))
        return Error { "Verification failed: destination missing: " + rules.normalize_path(staged) };
    auto a = QF_TRY(tree_fingerprint(rules, source));
    auto b = QF_TRY(tree_fingerprint(rules, staged));
    if (!(a == b))
        return Error { "Verification failed: source " + to_string(a) + ", dest " + to_string(b) };
    return {};
}

Result<void> remove_file_or_tree(std::string const& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return {};
    if (S_ISDIR(st.st_mode)) {
        auto parent = parent_path(path).value_or(".");
        auto name = final_name(path).value_or(path);
        int parent_fd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parent_fd < 0)
            return Error { "Failed to remove directory: " + last_os_error() };
        int e = remove_tree_at(parent_fd, name.c_str());
        if (e == 0 && ::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) != 0)
            e = errno;
        ::close(parent_fd);
        if (e != 0)
            return Error { "Failed to remove directory: " + os_error(e) };
        return {};
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return Error { "Failed to remove file: " + last_os_error() };
    return {};
}

void restore_parked(ParkedEntry const& parked)
{
    if (platform::rename_exchange(parked.parked_at, parked.target)) {
        (void)remove_file_or_tree(parked.parked_at);
        return;
    }
    (void)remove_file_or_tree(parked.target);
    (void)platform::rename_noreplace(parked.parked_at, parked.target);
}

Result<void> park_existing_destination(platform::PathRules const& rules, std::string const& staged_copy,
    std::string const& dest, bool replace, std::vector<ParkedEntry>* keep)
{
    auto staged = staged_copy;
    auto parent = parent_path(dest);
    if (!parent)
        return Error { "Destination has no parent" };
    bool present = exists_unfollowed(dest);
    if (replace && present) {
        // The verified copy takes a parked name first, so whatever a kill leaves under that name (the
        // copy before the swap, the old entry after it) is handed to the trash at the next start, never
        // cleared as a half-made copy.
        auto aside = staging_path_for(*parent, "replaced-" + final_name(dest).value_or("item"));
        if (!platform::rename_noreplace(staged, aside) && ::rename(staged.c_str(), aside.c_str()) != 0) {
            auto failure = last_os_error();
            (void)remove_file_or_tree(staged);
            return Error { "Failed to commit staged move: " + failure };
        }
        // One atomic swap: the destination name holds the old entry until it holds the new one.
        if (platform::rename_exchange(aside, dest)) {
            if (keep)
                keep->push_back({ dest, aside });
            else
                (void)remove_file_or_tree(aside);
            return {};
        }
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
            auto failure = last_os_error();
            (void)remove_file_or_tree(aside);
            return Error { "Failed to commit staged move: " + failure };
        }
        // The copy goes on under its parked name.
        staged = aside;
        // No swap on this file system: park the old entry, commit, put it back when the commit fails.
        auto parked = staging_path_for(*parent, "replaced-" + final_name(dest).value_or("item"));
        if (!platform::rename_noreplace(dest, parked) && ::rename(dest.c_str(), parked.c_str()) != 0) {
            auto failure = last_os_error();
            (void)remove_file_or_tree(staged);
            return Error { "Failed to park existing destination: " + failure };
        }
        if (::rename(staged.c_str(), dest.c_str()) != 0) {
            auto failure = last_os_error();
            (void)::rename(parked.c_str(), dest.c_str());
            (void)remove_file_or_tree(staged);
            return Error { "Failed to commit staged move: " + failure };
        }
        if (keep)
            keep->push_back({ dest, parked });
        else
            (void)remove_file_or_tree(parked);
        return {};
    }
    if (!present) {
        // Never over an entry that appeared meanwhile.
        if (platform::rename_noreplace(staged, dest))
            return {};
        int e = errno;
        if ((e == EINVAL || e == ENOSYS) && !exists_unfollowed(dest)
            && ::rename(staged.c_str(), dest.c_str()) == 0)
            return {};
        (void)remove_file_or_tree(staged);
        if (e == EEXIST)
            return Error { "Destination already exists: " + rules.normalize_path(dest) };
        return Error { "Failed to commit staged copy: " + os_error(e) };
    }
    (void)remove_file_or_tree(staged);
    return Error { "Destination already exists: " + rules.normalize_path(dest) };
}

Result<void> copy_through_staging(platform::PathRules const& rules, std::string const& source,
    std::string const& dest, bool replace, ByteCallback const& on_bytes, std::vector<ParkedEntry>* keep,
    CancelFlag const& cancel, bool link_as_link)
{
    auto parent = parent_path(dest);
    if (!parent)
        return Error { "Destination has no parent" };
    auto name = final_name(dest);
    if (!name)
        return Error { "Destination has no file name" };
    auto staged = staging_path_for(*parent, *name);
    if (exists_unfollowed(staged))
        QF_TRY_VOID(remove_file_or_tree(staged));
    if (auto copied = copy_tree_to(source, staged, on_bytes, cancel, link_as_link); !copied) {
        (void)remove_file_or_tree(staged);
        return copied;
    }
    if (auto verified = verify_staged_copy(rules, source, staged, link_as_link); !verified) {
        (void)remove_file_or_tree(staged);
        return verified;
    }
    return park_existing_destination(rules, staged, dest, replace, keep);
}

Result<void> safe_move(platform::PathRules const& rules, std::string const& source, std::string const& dest,
    bool replace, ByteCallback const& on_bytes, std::vector<ParkedEntry>* keep, CancelFlag const& cancel,
    bool link_as_link)
{
    QF_TRY_VOID(copy_through_staging(rules, source, dest, replace, on_bytes, keep, cancel, link_as_link));
    if (auto removed = remove_file_or_tree(source); !removed)
        return Error { "Moved copy ok but failed to remove source (destination is durable): "
            + removed.error().message };
    return {};
}

} // namespace qf::file_ops
