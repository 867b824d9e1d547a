#pragma once

// Read–change–write of one state file under one lock that spans the whole cycle: a process-wide mutex per
// file (so every caller of one file shares it) plus an flock on "<file>.lock" beside it, so a second
// process of the program (a hand-off instance) cannot interleave its own cycle.

#include "common/file_lock.h"

#include <filesystem>
#include <mutex>
#include <optional>

namespace qf {

std::mutex& store_mutex(std::filesystem::path const& file);

// Holds both locks of one store file while it lives. Creates the file's folder so the lock file can be
// made; without a lock file (a read-only folder) the in-process mutex still serialises this process.
class StoreLock {
public:
    explicit StoreLock(std::filesystem::path const& file);
    StoreLock(StoreLock&&) noexcept = default;
    StoreLock& operator=(StoreLock&&) noexcept = default;

private:
    std::unique_lock<std::mutex> m_lock;
    std::optional<FileLock> m_process_lock;
};

template<class F> auto with_store_lock(std::filesystem::path const& file, F&& fn) -> decltype(fn())
{
    StoreLock lock(file);
    return fn();
}

} // namespace qf
