#include "navigator/detail/folder_read.h"

#include "common/text.h"
#include "navigator/detail/populated.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace qf::navigator::detail {

std::optional<FolderReader> FolderReader::open(std::filesystem::path const& dir, std::string& error)
{
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = os_error_text(errno);
        return std::nullopt;
    }
    return FolderReader(fd);
}

FolderReader::~FolderReader()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

FolderReader::FolderReader(FolderReader&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
{
}

bool FolderReader::read_all(std::function<void(std::string_view)> const& add, std::string& error)
{
    // Eight times the C library's step: a wide folder is read in a few dozen calls.
    constexpr size_t STEP = 256 << 10;
    PopulatedArray<char> buffer(STEP);
    for (;;) {
        ssize_t got = ::getdents64(m_fd, buffer.data(), STEP);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            error = os_error_text(errno);
            return false;
        }
        if (got == 0)
            return true;
        for (ssize_t at = 0; at < got;) {
            auto const* entry = reinterpret_cast<struct dirent64 const*>(buffer.data() + at);
            at += entry->d_reclen;
            char const* name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            add(std::string_view(name));
        }
    }
}

std::optional<EntryMeta> entry_meta_at(int dir_fd, char const* name)
{
    struct statx sx { };
    if (::statx(dir_fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
            STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME, &sx)
        != 0)
        return std::nullopt;
    return meta_from_statx(sx);
}

void spread_work(size_t count, SpreadTuning const& tuning, std::function<void(size_t, size_t)> const& work)
{
    size_t const per_thread = std::max<size_t>(tuning.per_thread, 1);
    size_t const wanted = std::min<size_t>(std::max(tuning.max_threads, 1u), count / per_thread);
    if (wanted <= 1) {
        work(0, count);
        return;
    }
    // Pieces taken in turn, so a thread that is slowed down (a busy core) leaves its share to the others.
    size_t const piece = std::max<size_t>(count / (wanted * 8), 256);
    std::atomic<size_t> next { 0 };
    std::mutex failed_mutex;
    std::exception_ptr failed; // the first exception of any thread, thrown again here
    auto run = [&] {
        try {
            for (;;) {
                size_t const begin = next.fetch_add(piece, std::memory_order_relaxed);
                if (begin >= count)
                    return;
                work(begin, std::min(begin + piece, count));
            }
        } catch (...) {
            next.store(count, std::memory_order_relaxed); // the others stop after their piece
            std::scoped_lock lock(failed_mutex);
            if (!failed)
                failed = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(wanted - 1);
    try {
        while (helpers.size() + 1 < wanted)
            helpers.emplace_back(run);
    } catch (std::system_error const&) {
        // No more threads to be had: the ones started and this one share the work.
    }
    run();
    for (auto& helper : helpers)
        helper.join();
    if (failed)
        std::rethrow_exception(failed);
}

} // namespace qf::navigator::detail
