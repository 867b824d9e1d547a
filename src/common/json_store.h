#pragma once

// Read–change–write of one JSON state file under one lock that spans the whole cycle: a process-wide
// mutex per file (so every caller of one file shares it) plus an flock on "<file>.lock" beside it, so a
// second process of the program (a hand-off instance) cannot interleave its own cycle.

#include "common/file_io.h"
#include "common/file_lock.h"

#include <filesystem>
#include <mutex>

namespace qf {

std::mutex& store_mutex(std::filesystem::path const& file);

template<class F> auto with_store_lock(std::filesystem::path const& file, F&& fn) -> decltype(fn())
{
    std::scoped_lock lock(store_mutex(file));
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    auto lock_path = file;
    lock_path += ".lock";
    auto process_lock = FileLock::acquire(lock_path, FileLock::Wait::Block);
    // Without a lock file (a read-only folder) the in-process mutex still serialises this process.
    return fn();
}

} // namespace qf
