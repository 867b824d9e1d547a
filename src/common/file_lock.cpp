/*
 * Opens or creates the lock file and takes an exclusive flock on it, held for as long as the
 * returned object keeps the descriptor open.
 */
#include "common/file_lock.h"

#include "common/text.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

namespace qf {

Result<FileLock> FileLock::acquire(std::filesystem::path const& path, Wait wait)
{
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd.valid())
        return Error { os_error_text(errno) };
    int flags = LOCK_EX | (wait == Wait::TryOnce ? LOCK_NB : 0);
    while (::flock(fd.get(), flags) != 0) {
        if (errno == EINTR)
            continue;
        // Arises only with LOCK_NB; is_busy compares this exact text.
        if (errno == EWOULDBLOCK)
            return Error { "busy" };
        return Error { os_error_text(errno) };
    }
    return FileLock(std::move(fd));
}

} // namespace qf
