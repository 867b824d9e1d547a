#pragma once

// Reading one large folder fast: its names in large steps (getdents64) and the metadata of its entries,
// which is one system call per entry and independent from entry to entry, spread over a few threads.

#include "common/unique_fd.h"
#include "navigator/entries.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace qf::navigator::detail {

// How many threads take part in the per-entry work of a folder: one more per `per_thread` entries, up to
// `max_threads` (this one included). A small folder is done on the calling thread alone.
struct SpreadTuning {
    size_t per_thread { 4096 };
    unsigned max_threads { 4 };
    // Tests: called once the names are read and before any metadata is (an entry may vanish between).
    std::function<void()> after_names;
};

// An open folder whose entries are read in large steps.
class FolderReader {
public:
    // Opens the folder; nothing, with the system's error text, when it cannot be opened.
    static std::optional<FolderReader> open(std::filesystem::path const& dir, std::string& error);

    int fd() const { return m_fd.get(); }
    // Calls add(name) for each entry but "." and "..", in the order the file system lists them; false, with
    // the system's error text, when a read fails (the entries before it were delivered).
    bool read_all(std::function<void(std::string_view)> const& add, std::string& error);

private:
    explicit FolderReader(UniqueFd fd)
        : m_fd(std::move(fd))
    {
    }
    UniqueFd m_fd;
};

// The metadata of the entry `name` (NUL-terminated) of the folder `dir_fd`, the link itself where it is one:
// what the walk reads of each entry. Nothing when it cannot be read (the entry vanished, for one).
std::optional<EntryMeta> entry_meta_at(int dir_fd, char const* name);

// Runs fn(0) to fn(count - 1) at once, fn(0) on the calling thread and each other on a thread of its own;
// returns when all are done. Where a thread cannot be started, the calling thread runs its call.
void run_together(unsigned count, std::function<void(unsigned)> const& fn);

// The number of threads SpreadTuning gives to `count` entries (at least one).
unsigned spread_threads(size_t count, SpreadTuning const& tuning);

// Runs work(begin, end) over pieces of [0, count), on several threads when `count` is large enough (see
// SpreadTuning); returns when every piece is done. `work` must be safe to run on several threads at once
// for different pieces. Where no thread can be started the calling thread does all of it.
void spread_work(size_t count, SpreadTuning const& tuning, std::function<void(size_t, size_t)> const& work);

// Pieces of work handed over one by one while the data for later ones is still being read: helper
// threads (as many as SpreadTuning gives the rows handed over so far, less the caller's own) take each
// piece as it comes. finish() has the calling thread take the pieces left, waits for the helpers and
// throws again the first exception a piece threw (the pieces not begun by then are left).
class BlockWork {
public:
    explicit BlockWork(SpreadTuning const& tuning);
    ~BlockWork();
    BlockWork(BlockWork const&) = delete;
    BlockWork& operator=(BlockWork const&) = delete;

    // `rows`: the number of rows the pieces handed over so far hold, which sets the helpers wanted.
    void hand_over(std::function<void()> piece, size_t rows);
    void finish();

private:
    bool take(std::function<void()>& piece, bool wait);
    void run(bool wait);

    size_t m_per_thread;
    unsigned m_max_threads;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_pieces;
    bool m_closed { false };
    std::exception_ptr m_failed;
    std::vector<std::thread> m_helpers;
};

} // namespace qf::navigator::detail
