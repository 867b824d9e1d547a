#pragma once

// An advisory lock on a file (flock), shared between processes. The lock file is opened close-on-exec
// so children never inherit it.

#include "common/result.h"
#include "common/unique_fd.h"

#include <filesystem>

namespace qf {

class FileLock {
public:
    enum class Wait { Block, TryOnce };
    // Ok(lock) when taken; with TryOnce, an error "busy" when another process holds it.
    static Result<FileLock> acquire(std::filesystem::path const& path, Wait wait);
    static bool is_busy(Error const& error) { return error.message == "busy"; }

    FileLock(FileLock&&) = default;
    FileLock& operator=(FileLock&&) = default;

private:
    explicit FileLock(UniqueFd fd)
        : m_fd(std::move(fd))
    {
    }
    UniqueFd m_fd;
};

} // namespace qf
