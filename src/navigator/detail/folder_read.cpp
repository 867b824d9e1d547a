/*
 * Reads the names of a folder with getdents64, the metadata of single entries with statx, and
 * shares out the work on them among threads. spread_work serves a count known in advance:
 * run_together starts the threads and an atomic counter deals out ranges. BlockWork serves rows
 * that are still arriving: hand_over queues pieces and adds helpers as the rows grow, and finish
 * drains the queue. Both keep the first exception and throw it on the calling thread once the
 * helpers are joined.
 */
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
#include <utility>

namespace qf::navigator::detail {

std::optional<FolderReader> FolderReader::open(std::filesystem::path const& dir, std::string& error)
{
    // O_DIRECTORY makes the open fail on anything but a folder, and O_CLOEXEC keeps the descriptor
    // out of programs started meanwhile.
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = os_error_text(errno);
        return std::nullopt;
    }
    return FolderReader(UniqueFd(fd));
}

// Each call goes on from the descriptor's position, so a reader delivers its folder once. The
// names passed to `add` point into the buffer, which the next read overwrites: `add` must copy
// what it keeps.
bool FolderReader::read_all(std::function<void(std::string_view)> const& add, std::string& error)
{
    // Eight times the C library's step: a wide folder is read in a few dozen calls.
    constexpr size_t STEP = 256 << 10;
    PopulatedArray<char> buffer(STEP);
    for (;;) {
        ssize_t got = ::getdents64(m_fd.get(), buffer.data(), STEP);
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
            // Records differ in length, so d_reclen leads to the next one. The step comes before
            // the `continue` below, which would otherwise meet the same record forever.
            at += entry->d_reclen;
            char const* name = entry->d_name;
            // Only the exact names "." and ".." are skipped; ".git" and "..." pass.
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            add(std::string_view(name));
        }
    }
}

std::optional<EntryMeta> entry_meta_at(int dir_fd, char const* name)
{
    struct statx sx { };
    // AT_NO_AUTOMOUNT keeps a mere listing from mounting an automount point.
    if (::statx(dir_fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
            STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME, &sx)
        != 0)
        return std::nullopt;
    return meta_from_statx(sx);
}

unsigned spread_threads(size_t count, SpreadTuning const& tuning)
{
    size_t const per_thread = std::max<size_t>(tuning.per_thread, 1);
    // With the defaults, 3000 entries give 0, raised to 1; 10000 give 2; 100000 give 24, cut to 4.
    // The upper bound is at least 1 because clamp needs its bounds in order.
    return static_cast<unsigned>(std::clamp<size_t>(count / per_thread, 1, std::max(tuning.max_threads, 1u)));
}

void run_together(unsigned count, std::function<void(unsigned)> const& fn)
{
    std::mutex failed_mutex;
    std::exception_ptr failed; // the first exception of any call, thrown again here
    // An exception that left a thread's function would end the program, and one from fn(0) would
    // unwind past helpers not yet joined.
    auto guarded = [&](unsigned k) {
        try {
            fn(k);
        } catch (...) {
            std::scoped_lock lock(failed_mutex);
            if (!failed)
                failed = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(count > 0 ? count - 1 : 0);
    // Call 0 belongs to the caller. With count 4 and a failure to start thread 2, `started` stays
    // 2: the helper runs 1 and the caller runs 0, 2 and 3.
    unsigned started = 1;
    try {
        for (; started < count; ++started)
            helpers.emplace_back(guarded, started);
    } catch (std::system_error const&) {
        // No more threads to be had: the calls not started run here.
    }
    if (count > 0)
        guarded(0);
    for (unsigned k = started; k < count; ++k)
        guarded(k);
    // After the joins no other thread can write `failed`, so it is read without the lock.
    for (auto& helper : helpers)
        helper.join();
    if (failed)
        std::rethrow_exception(failed);
}

void spread_work(size_t count, SpreadTuning const& tuning, std::function<void(size_t, size_t)> const& work)
{
    unsigned const threads = spread_threads(count, tuning);
    if (threads <= 1) {
        work(0, count);
        return;
    }
    // Pieces taken in turn, so a thread that is slowed down (a busy core) leaves its share to the others.
    size_t const piece = std::max<size_t>(count / (threads * 8), 256);
    std::atomic<size_t> next { 0 };
    run_together(threads, [&](unsigned) {
        try {
            for (;;) {
                // Relaxed order is enough: the counter only has to give each range to one thread,
                // and the joins make the results visible to the caller.
                size_t const begin = next.fetch_add(piece, std::memory_order_relaxed);
                if (begin >= count)
                    return;
                work(begin, std::min(begin + piece, count));
            }
        } catch (...) {
            next.store(count, std::memory_order_relaxed); // the others stop after their piece
            throw;
        }
    });
}

BlockWork::BlockWork(SpreadTuning const& tuning)
    : m_per_thread(std::max<size_t>(tuning.per_thread, 1))
    , m_max_threads(std::max(tuning.max_threads, 1u))
{
}

BlockWork::~BlockWork()
{
    try {
        finish();
    } catch (...) {
        // finish() was called already where its exception mattered
    }
}

// Closing does not drop queued pieces: they are still given out until the queue is empty. A
// failure stops the giving at once.
bool BlockWork::take(std::function<void()>& piece, bool wait)
{
    std::unique_lock lock(m_mutex);
    if (wait)
        m_ready.wait(lock, [&] { return !m_pieces.empty() || m_closed || m_failed; });
    if (m_pieces.empty() || m_failed)
        return false;
    piece = std::move(m_pieces.front());
    m_pieces.pop_front();
    return true;
}

void BlockWork::run(bool wait)
{
    std::function<void()> piece;
    while (take(piece, wait)) {
        try {
            // Runs outside the lock, so that pieces can overlap and the reader can go on queueing.
            piece();
        } catch (...) {
            std::scoped_lock lock(m_mutex);
            if (!m_failed)
                m_failed = std::current_exception();
            // Wakes the helpers asleep in take(), which then see the failure and leave.
            m_ready.notify_all();
            return;
        }
    }
}

// m_helpers and m_max_threads are used without the lock, so hand_over and finish belong to one
// thread.
void BlockWork::hand_over(std::function<void()> piece, size_t rows)
{
    {
        std::scoped_lock lock(m_mutex);
        m_pieces.push_back(std::move(piece));
    }
    m_ready.notify_one();
    // The caller counts as one of the threads: it takes its share once it has read all.
    size_t const wanted = std::clamp<size_t>(rows / m_per_thread, 1, m_max_threads) - 1;
    while (m_helpers.size() < wanted) {
        try {
            m_helpers.emplace_back([this] { run(true); });
        } catch (std::system_error const&) {
            // Lowering the limit to what runs also keeps later calls from trying to start threads
            // again.
            m_max_threads = static_cast<unsigned>(m_helpers.size() + 1); // the caller does the rest
            break;
        }
    }
}

void BlockWork::finish()
{
    {
        std::scoped_lock lock(m_mutex);
        // Set under the lock, or a helper between its check and its sleep could miss the wake-up.
        m_closed = true;
    }
    m_ready.notify_all();
    // Without waiting, this returns once the queue is empty, while helpers may still be busy with
    // their last pieces; the joins wait for those.
    run(false);
    for (auto& helper : m_helpers)
        helper.join();
    // Joined threads cannot be joined again, and the destructor calls finish() once more.
    m_helpers.clear();
    std::exception_ptr failed;
    {
        std::scoped_lock lock(m_mutex);
        failed = std::exchange(m_failed, nullptr);
    }
    if (failed)
        std::rethrow_exception(failed);
}

} // namespace qf::navigator::detail
