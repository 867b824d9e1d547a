#include "common/working_names.h"

#include "common/app_paths.h"
#include "common/file_io.h"
#include "common/process.h"
#include "common/text.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace qf {

namespace fs = std::filesystem;

namespace {

std::atomic<unsigned long long> s_counter { 1 };

// Seconds since 1970 at which the machine booted, from /proc/stat.
std::optional<long long> boot_time()
{
    static std::optional<long long> const cached = []() -> std::optional<long long> {
        auto text = read_file_if_exists("/proc/stat");
        if (!text || !*text)
            return std::nullopt;
        auto at = (*text)->find("\nbtime ");
        if (at == std::string::npos)
            return std::nullopt;
        long long value = 0;
        auto const* begin = (*text)->data() + at + 7;
        auto parsed = std::from_chars(begin, (*text)->data() + (*text)->size(), value);
        if (parsed.ec != std::errc())
            return std::nullopt;
        return value;
    }();
    return cached;
}

// The journal of working folders: one file per process, named by its owner tag.
std::optional<fs::path> journal_dir()
{
    auto data = resolve_app_data_dir();
    if (!data)
        return std::nullopt;
    return *data / "working-folders";
}

std::string absolute_text(fs::path const& folder)
{
    std::error_code ec;
    auto absolute = fs::absolute(folder.empty() ? fs::path(".") : folder, ec);
    return (ec ? folder : absolute).lexically_normal().string();
}

// The counter and the name part of a shared-form working name (after owner tag and counter), when the
// name has that form.
struct WorkingName {
    std::string_view counter;
    std::string_view part;
};
std::optional<WorkingName> parse_working_name(std::string_view name)
{
    if (!name.starts_with(STAGING_PREFIX))
        return std::nullopt;
    auto rest = name.substr(STAGING_PREFIX.size());
    // pid, ticks, counter: three fields ended by "-".
    std::string_view counter;
    for (int field = 0; field < 3; ++field) {
        auto dash = rest.find('-');
        if (dash == std::string_view::npos)
            return std::nullopt;
        counter = rest.substr(0, dash);
        rest.remove_prefix(dash + 1);
    }
    return WorkingName { counter, rest };
}

constexpr std::string_view PARKED_MARK = "replaced-";

// The original name of a parked entry (the old entry a replace moved aside, named with a plain counter and
// "replaced-" before its name), when name is one.
std::optional<std::string> parked_original_name(std::string_view name)
{
    auto parsed = parse_working_name(name);
    if (!parsed || parsed->counter.empty() || !parsed->part.starts_with(PARKED_MARK))
        return std::nullopt;
    for (char c : parsed->counter)
        if (c < '0' || c > '9')
            return std::nullopt;
    auto original = std::string(parsed->part.substr(PARKED_MARK.size()));
    if (original.empty() || original == "." || original == "..")
        return std::nullopt;
    return original;
}

void remove_stale_entry(fs::path const& path)
{
    // What a replace parked is the user's: the start-up sweep puts it back or into the trash.
    if (parked_original_name(path.filename().string()))
        return;
    std::error_code ec;
    fs::remove_all(path, ec);
}

bool exists_unfollowed(fs::path const& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// A parked name whose name part was shortened to fit ends in a cut original name: the entry that took the
// original name then is the one other entry whose name begins with it.
fs::path original_path_of(fs::path const& folder, std::string const& parked_name, std::string const& original)
{
    if (parked_name.size() + 4 <= NAME_BYTES_MAX)
        return folder / original;
    auto entries = folder_entries(folder, "", "");
    if (!entries)
        return folder / original;
    std::optional<std::string> found;
    for (auto const& entry : *entries) {
        auto name = entry.filename().string();
        if (name.size() <= original.size() || !name.starts_with(original) || name.starts_with(STAGING_PREFIX))
            continue;
        if (found)
            return folder / original;
        found = name;
    }
    return folder / found.value_or(original);
}

// Hands on the parked entries of gone processes in folder: back to a free original name, else into the
// trash. True when none is left there.
bool hand_on_parked_entries(fs::path const& folder, ParkedToTrash const& to_trash)
{
    auto entries = folder_entries(folder, "", "");
    if (!entries)
        return true;
    bool all_gone = true;
    for (auto const& entry : *entries) {
        auto name = entry.filename().string();
        auto original_name = parked_original_name(name);
        if (!original_name || !owner_tag_is_gone(std::string_view(name).substr(STAGING_PREFIX.size())))
            continue;
        auto original = original_path_of(folder, name, *original_name);
        // The replace never placed its new entry: the old one takes its name again.
        if (!exists_unfollowed(original) && rename_no_replace(entry, original) == 0)
            continue;
        if (to_trash && to_trash(entry, original))
            continue;
        all_gone = false;
    }
    return all_gone;
}

} // namespace

bool pid_owner_is_gone(long long pid, fs::path const& entry)
{
    if (pid <= 0 || pid > INT_MAX)
        return false;
    struct stat st;
    if (::lstat(entry.c_str(), &st) != 0)
        return false;
    auto text = read_file_if_exists("/proc/" + std::to_string(pid) + "/stat");
    if (!text)
        return false;
    if (!*text)
        return true;
    auto close = (*text)->rfind(')');
    if (close == std::string::npos || close + 2 >= (*text)->size())
        return false;
    if ((*text)->at(close + 2) == 'Z' || (*text)->at(close + 2) == 'X')
        return true;
    auto ticks = process::process_start_ticks(static_cast<pid_t>(pid));
    auto booted = boot_time();
    long hz = ::sysconf(_SC_CLK_TCK);
    if (!ticks || !booted || hz <= 0)
        return false;
    // The boot time is whole seconds, so a start is known to within one; two more keep a doubtful case.
    long long started = *booted + static_cast<long long>(*ticks / static_cast<unsigned long long>(hz));
    return started > static_cast<long long>(st.st_ctim.tv_sec) + 2;
}

void note_working_folder(fs::path const& folder)
{
    static std::mutex mutex; // Guards noted.
    static std::set<std::string> noted;
    auto text = absolute_text(folder);
    std::scoped_lock lock(mutex);
    if (noted.contains(text))
        return;
    auto dir = journal_dir();
    if (!dir)
        return;
    std::error_code ec;
    fs::create_directories(*dir, ec);
    ::chmod(dir->c_str(), 0700);
    auto journal = *dir / owner_tag();
    int fd = ::open(journal.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    // One write per folder, ended by NUL (a path may hold any other byte); a cut last one is never used.
    text.push_back('\0');
    bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (written)
        noted.insert(text.substr(0, text.size() - 1));
}

void remove_stale_staging(fs::path const& folder)
{
    remove_stale_owned_entries(folder.empty() ? fs::path(".") : folder, STAGING_PREFIX, remove_stale_entry);
}

fs::path owned_working_path(fs::path const& folder, std::string_view name)
{
    note_working_folder(folder);
    remove_stale_staging(folder);
    // The name part is shortened where the whole would be too long a name.
    return folder
        / fit_name(std::string(STAGING_PREFIX) + owner_tag() + "-w" + std::to_string(s_counter.fetch_add(1))
                + "-" + std::string(name),
            "");
}

void sweep_working_folders(ParkedToTrash const& to_trash)
{
    auto dir = journal_dir();
    if (!dir)
        return;
    auto journals = folder_entries(*dir, "", "");
    if (!journals)
        return;
    for (auto const& journal : *journals) {
        auto tag = journal.filename().string();
        if (tag.find('-') == std::string::npos || !owner_tag_is_gone(tag))
            continue;
        // The folders that still hold a parked entry no trash took: kept for a later start.
        std::string kept;
        auto text = read_file_if_exists(journal);
        if (text && *text) {
            std::string_view rest = **text;
            for (auto end = rest.find('\0'); end != std::string_view::npos; end = rest.find('\0')) {
                auto folder = rest.substr(0, end);
                rest.remove_prefix(end + 1);
                if (folder.empty() || folder.front() != '/')
                    continue;
                fs::path path { std::string(folder) };
                if (!hand_on_parked_entries(path, to_trash))
                    kept.append(folder).push_back('\0');
                remove_stale_staging(path);
                remove_stale_temps(path);
            }
        }
        if (kept.empty())
            ::unlink(journal.c_str());
        else
            (void)write_file_atomic(journal, kept, 0600);
    }
}

int rename_no_replace(fs::path const& from, fs::path const& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode)) {
        if (::link(from.c_str(), to.c_str()) != 0)
            return errno;
        ::unlink(from.c_str());
        return 0;
    }
    if (::mkdir(to.c_str(), 0700) != 0)
        return errno;
    if (::rename(from.c_str(), to.c_str()) != 0) {
        int saved = errno;
        ::rmdir(to.c_str());
        return saved;
    }
    return 0;
}

} // namespace qf
