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

// The name part of a shared-form working name (after owner tag and counter), when the name has that form.
std::optional<std::string_view> name_part(std::string_view name)
{
    if (!name.starts_with(STAGING_PREFIX))
        return std::nullopt;
    auto rest = name.substr(STAGING_PREFIX.size());
    // pid, ticks, counter: three fields ended by "-".
    for (int field = 0; field < 3; ++field) {
        auto dash = rest.find('-');
        if (dash == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(dash + 1);
    }
    return rest;
}

void remove_stale_entry(fs::path const& path)
{
    auto name = path.filename().string();
    auto part = name_part(name);
    if (part && part->starts_with("replaced-")) {
        // The entry a replacing copy parked: while its original name is free it is the only copy left.
        auto original = path.parent_path() / std::string(part->substr(9));
        struct stat st;
        if (::lstat(original.c_str(), &st) != 0)
            return;
    }
    std::error_code ec;
    fs::remove_all(path, ec);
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

void sweep_working_folders()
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
        auto text = read_file_if_exists(journal);
        if (text && *text) {
            std::string_view rest = **text;
            for (auto end = rest.find('\0'); end != std::string_view::npos; end = rest.find('\0')) {
                auto folder = rest.substr(0, end);
                rest.remove_prefix(end + 1);
                if (!folder.empty() && folder.front() == '/') {
                    remove_stale_staging(fs::path(std::string(folder)));
                    remove_stale_temps(fs::path(std::string(folder)));
                }
            }
        }
        ::unlink(journal.c_str());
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
