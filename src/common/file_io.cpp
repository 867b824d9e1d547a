#include "common/file_io.h"

#include "common/text.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qf {

namespace fs = std::filesystem;

Result<std::optional<std::string>> read_file_if_exists(fs::path const& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::optional<std::string> {};
        return Error { "Failed to read " + path.string() + ": " + os_error_text(errno) };
    }
    std::string data;
    char buffer[65536];
    for (;;) {
        auto n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int saved = errno;
            ::close(fd);
            return Error { "Failed to read " + path.string() + ": " + os_error_text(saved) };
        }
        if (n == 0)
            break;
        data.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return std::optional<std::string> { std::move(data) };
}

AtomicWrite::AtomicWrite(fs::path target, fs::path temp, int fd)
    : m_target(std::move(target))
    , m_temp(std::move(temp))
    , m_fd(fd)
{
}

AtomicWrite::AtomicWrite(AtomicWrite&& other) noexcept
    : m_target(std::move(other.m_target))
    , m_temp(std::move(other.m_temp))
    , m_fd(std::exchange(other.m_fd, -1))
{
}

AtomicWrite::~AtomicWrite() { discard(); }

Result<AtomicWrite> AtomicWrite::create(fs::path target, unsigned mode)
{
    auto folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    std::string pattern = (folder / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return Error { "Failed to write " + target.string() + ": " + os_error_text(errno) };
    ::fchmod(fd, static_cast<mode_t>(mode));
    return AtomicWrite(std::move(target), fs::path(pattern), fd);
}

Result<void> AtomicWrite::write(std::string_view bytes)
{
    if (m_fd < 0)
        return Error { "Failed to write " + m_target.string() + ": already finished" };
    while (!bytes.empty()) {
        auto n = ::write(m_fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Error { "Failed to write " + m_target.string() + ": " + os_error_text(errno) };
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

Result<void> AtomicWrite::commit()
{
    if (m_fd < 0)
        return Error { "Failed to write " + m_target.string() + ": already finished" };
    if (::fsync(m_fd) != 0) {
        int saved = errno;
        discard();
        return Error { "Failed to write " + m_target.string() + ": " + os_error_text(saved) };
    }
    ::close(std::exchange(m_fd, -1));
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0) {
        int saved = errno;
        ::unlink(m_temp.c_str());
        return Error { "Failed to write " + m_target.string() + ": " + os_error_text(saved) };
    }
    // Make the rename itself durable.
    auto folder = m_target.parent_path();
    int dir_fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
    m_temp.clear();
    return {};
}

void AtomicWrite::discard()
{
    if (m_fd >= 0) {
        ::close(std::exchange(m_fd, -1));
        ::unlink(m_temp.c_str());
    }
}

Result<void> write_file_atomic(fs::path const& path, std::string_view bytes, unsigned mode)
{
    auto folder = path.parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec)
            return Error { "Failed to create " + folder.string() + ": " + ec.message() };
    }
    auto writer = QF_TRY(AtomicWrite::create(path, mode));
    QF_TRY_VOID(writer.write(bytes));
    return writer.commit();
}

namespace {

// The writers above name the file in their messages ("Failed to write <path>: <system text>"); keep the
// system's text after it.
std::string system_text(Error const& error, fs::path const& path)
{
    for (auto verb : { "Failed to read ", "Failed to write ", "Failed to create " }) {
        auto prefix = verb + path.string() + ": ";
        if (error.message.starts_with(prefix))
            return error.message.substr(prefix.size());
    }
    return error.message;
}

} // namespace

Result<std::optional<std::string>> read_file_if_exists(fs::path const& path, std::string_view error_prefix)
{
    auto bytes = read_file_if_exists(path);
    if (!bytes)
        return Error { std::string(error_prefix) + system_text(bytes.error(), path) };
    return bytes;
}

Result<void> replace_file(fs::path const& path, std::string_view bytes, ReplaceFile const& how)
{
    unsigned mode = how.mode;
    if (how.keep_mode || how.skip_unchanged) {
        struct stat info { };
        if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            if (how.keep_mode)
                mode = info.st_mode & 07777;
            if (how.skip_unchanged) {
                auto current = read_file_if_exists(path);
                if (current && *current && **current == bytes)
                    return {};
            }
        }
    }
    auto fail = [&](Error const& error, std::string const& prefix) {
        return Error { prefix + system_text(error, path) };
    };
    auto writer = AtomicWrite::create(path, mode);
    if (!writer)
        return fail(writer.error(), how.error_prefix);
    if (auto written = writer->write(bytes); !written)
        return fail(written.error(), how.error_prefix);
    if (auto committed = writer->commit(); !committed)
        return fail(committed.error(), how.commit_error_prefix.value_or(how.error_prefix));
    return {};
}

Result<fs::path> keep_aside(fs::path const& path)
{
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
                  .count();
    auto aside = path;
    aside += ".damaged-" + std::to_string(ms);
    std::error_code ec;
    fs::rename(path, aside, ec);
    if (ec)
        return Error { "Failed to keep " + path.string() + " aside: " + ec.message() };
    return aside;
}

} // namespace qf
