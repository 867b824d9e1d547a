#include "file_ops/freedesktop_trash.h"

#include "common/app_paths.h"
#include "common/file_io.h"
#include "common/text.h"
#include "file_ops/paths.h"
#include "file_ops/result.h"
#include "file_ops/safe_io.h"
#include "platform/file_renames.h"
#include "platform/paths.h"
#include "platform/platform_adapter.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace qf::file_ops {

namespace {

// An info file holds a path and a date; anything much larger is not one.
constexpr std::uint64_t INFO_FILE_LIMIT = 1 << 20;

struct TrashDir {
    std::string root; // the trash folder holding files/ and info/
    std::string topdir; // the volume's top folder; empty for the home trash (absolute paths)
};

std::string home_trash_root()
{
    char const* data = std::getenv("XDG_DATA_HOME");
    std::string base = data && *data
        ? data
        : join_path(home_dir() ? home_dir()->string() : std::string("/"), ".local/share");
    return join_path(base, "Trash");
}

bool make_private_dir(std::string const& path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// Missing folders of a path: private ones (0700) for the trash's own data folders, the usual 0777 less
// the umask for the folders of a restored entry.
bool make_dirs(std::string const& path, mode_t mode = 0700)
{
    if (is_dir_followed(path))
        return true;
    auto parent = parent_path(path);
    if (parent && !parent->empty() && !make_dirs(*parent, mode))
        return false;
    return ::mkdir(path.c_str(), mode) == 0 || errno == EEXIST;
}

bool prepare(TrashDir const& trash)
{
    return make_private_dir(trash.root) && make_private_dir(join_path(trash.root, "files"))
        && make_private_dir(join_path(trash.root, "info"));
}

// The top folder of the volume that holds path (its mount point).
std::string topdir_of(std::string const& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return "/";
    auto dev = st.st_dev;
    std::string current = path;
    while (true) {
        auto parent = parent_path(current);
        if (!parent || parent->empty())
            return current;
        struct stat up;
        if (::stat(parent->c_str(), &up) != 0 || up.st_dev != dev)
            return current;
        current = *parent;
    }
}

// The trash folders of a volume's top folder, the administrator's one first.
std::vector<TrashDir> volume_trash_dirs(std::string const& topdir)
{
    std::vector<TrashDir> dirs;
    auto uid = std::to_string(::getuid());
    auto shared = join_path(topdir, ".Trash");
    struct stat st;
    // Only a real, sticky folder may hold per-user trash folders; a link there is ignored.
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX))
        dirs.push_back({ join_path(shared, uid), topdir });
    dirs.push_back({ join_path(topdir, ".Trash-" + uid), topdir });
    return dirs;
}

std::optional<TrashDir> trash_for(std::string const& path, std::string& why)
{
    TrashDir home { home_trash_root(), {} };
    make_dirs(parent_path(home.root).value_or(""));
    struct stat item, home_st;
    if (::lstat(path.c_str(), &item) != 0) {
        why = last_os_error();
        return std::nullopt;
    }
    if (prepare(home) && ::stat(home.root.c_str(), &home_st) == 0 && home_st.st_dev == item.st_dev)
        return home;
    for (auto const& trash : volume_trash_dirs(topdir_of(path))) {
        if (prepare(trash))
            return trash;
    }
    why = "the Recycle Bin could not be found or is unavailable";
    return std::nullopt;
}

std::string now_local_text()
{
    std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local);
    return buffer;
}

std::vector<std::string> mount_points()
{
    std::vector<std::string> points;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, devno, root, point;
        fields >> id >> parent >> devno >> root >> point;
        // Octal escapes of the kernel: \040 is a blank.
        std::string decoded;
        for (size_t i = 0; i < point.size(); ++i) {
            if (point[i] == '\\' && i + 3 < point.size()) {
                decoded.push_back(static_cast<char>(std::stoi(point.substr(i + 1, 3), nullptr, 8)));
                i += 3;
            } else {
                decoded.push_back(point[i]);
            }
        }
        points.push_back(decoded);
    }
    return points;
}

struct Listed {
    platform::RecycleBinItem item;
    std::string info_path;
    std::string date;
    std::string base; // the folder a relative Path= starts from; empty for an absolute one
    std::string relative; // that relative Path=
};

// True when relative, taken from a folder, names an entry below that folder: ".." never climbs above it.
bool stays_below(std::string_view relative)
{
    auto depth = find_depth_after_walk(relative, 0);
    return depth && *depth > 0;
}

// The resolved form of path, or of the nearest folder of it that exists with the rest appended.
std::string resolved_prefix(std::string const& path)
{
    std::string existing = path, rest;
    char buffer[PATH_MAX];
    while (true) {
        if (::realpath(existing.c_str(), buffer))
            return rest.empty() ? std::string(buffer) : join_path(buffer, rest);
        auto parent = parent_path(existing);
        auto name = final_name(existing);
        if (!parent || parent->empty() || !name)
            return path;
        rest = rest.empty() ? *name : join_path(*name, rest);
        existing = *parent;
    }
}

// A relative Path= of a trash must lead below the folder it starts from, also through the links of the
// folders that exist on the way; otherwise the entry is listed but never restored.
std::optional<std::string> restore_refusal(Listed const& listed)
{
    if (listed.base.empty())
        return std::nullopt;
    auto const& path = listed.item.original_path;
    bool inside = stays_below(listed.relative);
    if (inside) {
        auto parent = parent_path(path);
        auto base = resolved_prefix(listed.base);
        inside = parent && is_path_inside(base, resolved_prefix(*parent));
    }
    if (inside)
        return std::nullopt;
    return "Refusing restore outside the folder of its Recycle Bin (" + listed.base + "): " + path;
}

void list_trash(TrashDir const& trash, std::vector<Listed>& out)
{
    auto info_dir = join_path(trash.root, "info");
    DIR* dir = ::opendir(info_dir.c_str());
    if (!dir)
        return;
    while (auto* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        static constexpr std::string_view suffix = ".trashinfo";
        if (name.size() <= suffix.size() || !name.ends_with(suffix))
            continue;
        auto stored = name.substr(0, name.size() - suffix.size());
        auto file = join_path(join_path(trash.root, "files"), stored);
        if (!exists_unfollowed(file))
            continue;
        // Anything may lie in the folder of another volume's trash: a FIFO or a device is never waited on.
        auto text = read_user_file(join_path(info_dir, name), INFO_FILE_LIMIT);
        if (!text || !*text)
            continue;
        std::istringstream in(**text);
        std::string line, path, date;
        bool in_section = false;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.starts_with("[")) {
                in_section = line == "[Trash Info]";
                continue;
            }
            if (!in_section)
                continue;
            if (line.starts_with("Path=") && path.empty())
                path = trash_decode_path(line.substr(5));
            else if (line.starts_with("DeletionDate=") && date.empty())
                date = line.substr(13);
        }
        if (path.empty())
            continue;
        // A relative path is relative to the folder that holds the trash: the volume's top folder, or
        // for the home trash the data folder it lies in.
        std::string base, relative;
        if (!path.starts_with("/")) {
            base = trash.topdir.empty() ? parent_path(trash.root).value_or("/") : trash.topdir;
            relative = path;
            path = join_path(base, path);
        }
        auto shown = final_name(path).value_or(stored);
        out.push_back({ { shown, path, file }, join_path(info_dir, name), date, base, relative });
    }
    ::closedir(dir);
}

std::vector<Listed> list_all()
{
    std::vector<Listed> items;
    std::set<std::string> seen;
    auto add = [&](TrashDir const& trash) {
        char buffer[PATH_MAX];
        std::string key = ::realpath(trash.root.c_str(), buffer) ? std::string(buffer) : trash.root;
        if (seen.insert(key).second)
            list_trash(trash, items);
    };
    add({ home_trash_root(), {} });
    for (auto const& point : mount_points())
        for (auto const& trash : volume_trash_dirs(point))
            add(trash);
    // Newest first, so the most recent deletion of a path is the one restored.
    std::stable_sort(
        items.begin(), items.end(), [](Listed const& a, Listed const& b) { return a.date > b.date; });
    return items;
}

std::string match_key(platform::PathRules const& rules, std::string_view text)
{
    auto path = rules.normalize_path(text);
    auto parent = parent_path(path);
    auto name = final_name(path);
    char buffer[PATH_MAX];
    if (parent && name && !parent->empty() && ::realpath(parent->c_str(), buffer))
        return join_path(buffer, *name);
    return path;
}

// Moves a trashed entry back; never over an entry that exists at the original path.
bool put_back(platform::PathRules const& rules, std::string const& from, std::string const& to)
{
    if (exists_unfollowed(to))
        return false;
    if (auto parent = parent_path(to); parent && !parent->empty())
        make_dirs(*parent, 0777);
    if (platform::rename_noreplace(from, to))
        return true;
    if (errno != EXDEV)
        return false;
    auto parent = parent_path(to).value_or(".");
    auto staged = staging_path_for(parent, final_name(to).value_or("item"));
    // The trashed entry is restored as it is: a link stays a link.
    if (!copy_tree_to(from, staged, {}, {}, true) || !verify_staged_copy(rules, from, staged, true)) {
        (void)remove_file_or_tree(staged);
        return false;
    }
    if (!park_existing_destination(rules, staged, to, false))
        return false;
    (void)remove_file_or_tree(from);
    return true;
}

} // namespace

std::string trash_encode_path(std::string_view path) { return percent_encode(path, "/"); }

std::string trash_decode_path(std::string_view text) { return percent_decode(text); }

bool FreedesktopTrash::volume_supports_recycle_bin(std::string_view raw) const
{
    auto text = platform::trim_path_text(raw);
    if (text.size() > 1 && (text.starts_with("\\\\") || text.starts_with("//")))
        return false;
    std::string path(text);
    // The nearest existing folder decides; a path with nothing existing has no volume to ask.
    while (!path.empty() && !exists_unfollowed(path)) {
        auto parent = parent_path(path);
        if (!parent || parent->empty())
            return true;
        path = *parent;
    }
    if (path.empty())
        return true;
    struct stat item, home;
    auto home_root = home_trash_root();
    auto home_parent = parent_path(home_root).value_or("/");
    if (::stat(home_parent.c_str(), &home) == 0 && ::lstat(path.c_str(), &item) == 0
        && home.st_dev == item.st_dev)
        return true;
    auto topdir = topdir_of(path);
    for (auto const& trash : volume_trash_dirs(topdir)) {
        struct stat st;
        if (::lstat(trash.root.c_str(), &st) == 0)
            return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && ::access(trash.root.c_str(), W_OK) == 0;
    }
    return ::access(topdir.c_str(), W_OK) == 0;
}

namespace {

// Where a trashed entry now lies: its place in the trash's "files" folder and its info file.
struct Trashed {
    std::string file;
    std::string info;
};

// The absolute form of path with its folder part resolved and its last component kept, so that a link
// is handled as the link.
std::optional<std::string> absolute_keeping_name(std::string const& path)
{
    auto parent = parent_path(path);
    auto name = final_name(path);
    char buffer[PATH_MAX];
    if (!parent || !name || !::realpath(parent->empty() ? "." : parent->c_str(), buffer))
        return std::nullopt;
    return join_path(buffer, *name);
}

// Moves the entry at `entry` (absolute) into the trash of its volume, recorded as deleted from
// `recorded` (absolute), under the recorded path's name.
Result<Trashed> trash_entry(std::string const& entry, std::string const& recorded)
{
    std::string why;
    auto trash = trash_for(entry, why);
    if (!trash)
        return Error { "Failed to move to Recycle Bin: " + why };
    auto name = final_name(recorded).value_or("item");
    auto info_dir = join_path(trash->root, "info");
    auto files_dir = join_path(trash->root, "files");
    std::string stored_path = recorded;
    if (!trash->topdir.empty()) {
        auto prefix = trash->topdir == "/" ? std::string("/") : trash->topdir + "/";
        if (recorded.starts_with(prefix))
            stored_path = recorded.substr(prefix.size());
    }
    auto content = "[Trash Info]\nPath=" + trash_encode_path(stored_path)
        + "\nDeletionDate=" + now_local_text() + "\n";
    for (unsigned n = 1; n < 100000; ++n) {
        // The info file's name, "{stored}.trashinfo", must fit too: a long name is shortened in the trash
        // (its info file keeps the whole original path).
        auto info_name = fit_name(name, n == 1 ? std::string() : "_" + std::to_string(n), ".trashinfo");
        auto stored = info_name.substr(0, info_name.size() - std::string_view(".trashinfo").size());
        auto info_path = join_path(info_dir, info_name);
        // The info file reserves the name: created exclusively, then the item takes the same name.
        int fd = ::open(info_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return Error { "Failed to move to Recycle Bin: " + last_os_error() };
        }
        bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
        written = ::close(fd) == 0 && written;
        auto file_path = join_path(files_dir, stored);
        if (!written) {
            auto failure = last_os_error();
            ::unlink(info_path.c_str());
            return Error { "Failed to move to Recycle Bin: " + failure };
        }
        if (platform::rename_noreplace(entry, file_path))
            return Trashed { file_path, info_path };
        int e = errno;
        ::unlink(info_path.c_str());
        if (e == EEXIST)
            continue;
        return Error { "Failed to move to Recycle Bin: " + os_error(e) };
    }
    return Error { "Failed to move to Recycle Bin: " + os_error(EEXIST) };
}

} // namespace

Result<void> FreedesktopTrash::delete_item(std::string const& path, std::string const& path_text)
{
    if (!volume_supports_recycle_bin(path_text))
        return Error { "Recycle Bin is not available for this location; permanent delete is not enabled" };
    auto absolute = absolute_keeping_name(path);
    if (!absolute)
        return Error { "Failed to move to Recycle Bin: " + last_os_error() };
    QF_TRY_VOID(trash_entry(*absolute, *absolute));
    return {};
}

Result<void> FreedesktopTrash::delete_item_as(std::string const& path, std::string const& original_path)
{
    if (!volume_supports_recycle_bin(path))
        return Error { "Recycle Bin is not available for this location; permanent delete is not enabled" };
    auto entry = absolute_keeping_name(path);
    auto recorded = absolute_keeping_name(original_path);
    if (!entry || !recorded)
        return Error { "Failed to move to Recycle Bin: " + last_os_error() };
    QF_TRY_VOID(trash_entry(*entry, *recorded));
    return {};
}

Result<std::vector<platform::RecycleBinItem>> FreedesktopTrash::list()
{
    std::vector<platform::RecycleBinItem> items;
    for (auto& listed : list_all())
        items.push_back(std::move(listed.item));
    return items;
}

Result<std::vector<std::string>> FreedesktopTrash::restore(std::vector<std::string> const& original_paths)
{
    std::set<std::string> wanted;
    for (auto const& path : original_paths) {
        auto trimmed = platform::trim_path_text(path);
        if (!trimmed.empty())
            wanted.insert(match_key(m_rules, trimmed));
    }
    std::vector<std::string> restored;
    if (wanted.empty())
        return restored;
    auto items = list_all();
    // A wanted path whose every entry would be restored outside its trash's folder refuses the whole
    // restore before anything is moved.
    std::map<std::string, std::string> refused;
    std::set<std::string> restorable;
    for (auto const& listed : items) {
        auto key = match_key(m_rules, listed.item.original_path);
        if (!wanted.contains(key))
            continue;
        if (auto refusal = restore_refusal(listed))
            refused.emplace(key, *refusal);
        else
            restorable.insert(key);
    }
    for (auto const& [key, refusal] : refused)
        if (!restorable.contains(key))
            return Error { refusal };
    for (auto const& listed : items) {
        if (wanted.empty())
            break;
        auto key = match_key(m_rules, listed.item.original_path);
        if (!wanted.contains(key) || restore_refusal(listed))
            continue;
        if (!put_back(m_rules, listed.item.recycle_path, listed.item.original_path))
            continue;
        ::unlink(listed.info_path.c_str());
        restored.push_back(listed.item.original_path);
        wanted.erase(key);
    }
    return restored;
}

bool FreedesktopTrash::restore_to(std::string const& original_path, std::string const& target)
{
    auto key = match_key(m_rules, platform::trim_path_text(original_path));
    for (auto const& listed : list_all()) {
        if (match_key(m_rules, listed.item.original_path) != key)
            continue;
        if (!put_back(m_rules, listed.item.recycle_path, target))
            return false;
        ::unlink(listed.info_path.c_str());
        return true;
    }
    return false;
}

Result<bool> FreedesktopTrash::restore_swapping(std::string const& original_path)
{
    auto wanted = std::string(platform::trim_path_text(original_path));
    auto key = match_key(m_rules, wanted);
    // The item is chosen before anything else goes to the trash, so the entry it swaps with is never the
    // one brought back.
    std::optional<Listed> found;
    for (auto& listed : list_all()) {
        if (match_key(m_rules, listed.item.original_path) == key && !restore_refusal(listed)) {
            found = std::move(listed);
            break;
        }
    }
    if (!found)
        return false;
    auto const& target = found->item.original_path;
    std::optional<Trashed> occupant;
    if (exists_unfollowed(target)) {
        auto absolute = absolute_keeping_name(target);
        if (!absolute)
            return Error { "Failed to move to Recycle Bin: " + last_os_error() };
        occupant = QF_TRY(trash_entry(*absolute, *absolute));
    }
    if (!put_back(m_rules, found->item.recycle_path, target)) {
        auto failure = last_os_error();
        // The entry that made room comes back to its place.
        if (occupant && put_back(m_rules, occupant->file, target))
            ::unlink(occupant->info.c_str());
        return Error { "Failed to restore: " + failure };
    }
    ::unlink(found->info_path.c_str());
    return true;
}

} // namespace qf::file_ops
