#include "settings/file_text.h"

#include "common/file_io.h"
#include "common/json_full.h"
#include "common/text.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qf::settings {

Result<std::optional<std::string>> read_utf8_file(std::filesystem::path const& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::optional<std::string> {};
        return Error { os_error_text(errno) };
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
            return Error { os_error_text(saved) };
        }
        if (n == 0)
            break;
        data.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (!is_valid_utf8(data))
        return Error { NOT_UTF8_TEXT };
    return std::optional<std::string> { std::move(data) };
}

Result<void> create_folder(std::filesystem::path const& folder)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return Error { os_error_text(ec.value()) };
    return {};
}

Result<void> replace_file(std::filesystem::path const& path, std::string_view bytes)
{
    unsigned mode = 0644;
    struct stat info { };
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        mode = info.st_mode & 07777;
        auto current = read_file_if_exists(path);
        if (current && *current && **current == bytes)
            return {};
    }
    auto strip = [&](Error error) {
        // AtomicWrite names the file; the callers put their own prefix in front of the system's text.
        auto prefix = "Failed to write " + path.string() + ": ";
        if (error.message.starts_with(prefix))
            error.message.erase(0, prefix.size());
        return error;
    };
    auto writer = AtomicWrite::create(path, mode);
    if (!writer)
        return strip(std::move(writer).error());
    if (auto written = writer->write(bytes); !written)
        return strip(std::move(written).error());
    if (auto committed = writer->commit(); !committed)
        return strip(std::move(committed).error());
    return {};
}

Result<Json> parse_json_text(std::string_view text)
{
    if (text.starts_with("\xEF\xBB\xBF"))
        return Error {
            "syntax error while parsing value at line 1, column 1: a byte-order mark is not JSON"
        };
    try {
        return Json::parse(text.begin(), text.end());
    } catch (Json::parse_error const& error) {
        std::string message = error.what();
        // "[json.exception.parse_error.101] parse error at line 1, column 1: ..." without the tag.
        if (auto close = message.find("] ");
            message.starts_with("[json.exception.") && close != std::string::npos)
            message.erase(0, close + 2);
        return Error { message };
    }
}

} // namespace qf::settings
