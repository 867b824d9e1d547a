/*
 * Writes each timing line to stderr and then, if a path is set, appends it to a file, checking the
 * environment switch on every call.
 */
#include "common/perf_log.h"

#include "common/text.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace qf {

namespace {

std::optional<std::string> const& perf_log_path()
{
    static std::once_flag once;
    static std::optional<std::string> path;
    std::call_once(once, [] {
        char const* value = std::getenv("QFD_PERF_LOG");
        // A path that is not valid UTF-8 counts as unset.
        if (value && is_valid_utf8(value))
            path = value;
    });
    return path;
}

} // namespace

bool perf_log_enabled() { return std::getenv("QFD_PERF") != nullptr; }

void perf_log(std::string line)
{
    if (!perf_log_enabled())
        return;
    line.push_back('\n');
    // One fwrite under the stream's own lock keeps lines whole when threads log together.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    auto const& path = perf_log_path();
    if (!path || path->empty())
        return;
    // Opened anew for each line; O_APPEND places each write at the file's current end, even with
    // several writers.
    int fd = ::open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    [[maybe_unused]] auto written = ::write(fd, line.data(), line.size());
    ::close(fd);
}

} // namespace qf
