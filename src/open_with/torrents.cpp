/*
 * Brings a torrent from a magnet link, an http(s) address or Base64 text to the desktop's default
 * handler. Magnet links are passed on directly; the other two become bytes in memory, are written
 * by save_torrent_temp_file under a cleaned, time-stamped name, and are opened from there. Each
 * step hands its failure text up, and the two open functions wrap it in an OpenResult. The saved
 * file is left in place after opening, since the receiving program may read it later.
 */
#include "open_with/torrents.h"

#include "common/app_paths.h"
#include "common/base64.h"
#include "common/text.h"
#include "platform/http_client.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace qf::open_with {

namespace {

constexpr char const* HTML_MESSAGE = "下载地址返回的是网页而不是种子文件（可能需要登录或 API Key）";

// A content type that is visible ASCII and names an HTML page.
bool is_html(std::optional<std::string> const& content_type)
{
    // Without a declared type the body is let through here; save_torrent_temp_file still looks at
    // its first byte.
    if (!content_type)
        return false;
    for (unsigned char c : *content_type)
        if (c < 0x20 || c > 0x7E)
            return false; // not visible ASCII: not looked at
    return ascii_lower(*content_type).find("text/html") != std::string::npos;
}

// The body of a GET of `address`, or the failure message: a failed exchange or an error status is a
// download failure, a page declared as HTML is refused, a body cut short or over the limit is a read
// failure. The failure texts are those the downloader has always given.
Result<std::string> download_torrent(
    platform::HttpClient const& http, std::string const& address, TorrentDownloadLimits const& limits)
{
    platform::HttpRequest request;
    request.url = address;
    request.timeout = limits.timeout;
    request.connect_timeout = limits.timeout; // the one deadline covers connecting too
    request.max_body_bytes = limits.max_bytes;
    request.max_redirects = limits.max_redirects;
    std::string body;
    // Tells a failure before the body from one within it, which selects the message prefix at the
    // end.
    bool started = false;
    // The body of a redirecting reply is not the file: what arrived before the next hop is dropped.
    request.allow_redirect = [&](std::string const& next) {
        body.clear();
        started = false;
        // Refuses a hop whose address does not parse as an http(s) URL, which ends the exchange.
        return platform::parse_http_url(next).has_value();
    };
    request.on_body = [&](std::string_view chunk) {
        started = true;
        body.append(chunk);
        return true;
    };
    auto response = http.perform(request);
    // The status is tested before the content type, so an HTML error page with status 404 is
    // reported as 404 and not as a web page.
    if (response.done() && response.status >= 400)
        return Error { "下载种子失败: The requested URL returned error: " + std::to_string(response.status) };
    // Also applies to a body that broke off or grew too large, because the declared page type
    // explains more than the read failure would.
    if ((response.done() || started) && is_html(response.header("content-type")))
        return Error { HTML_MESSAGE };
    switch (response.outcome) {
    case platform::HttpOutcome::Done:
        return body;
    case platform::HttpOutcome::TooLarge:
        return Error { "读取种子文件失败: the body is longer than " + std::to_string(limits.max_bytes)
            + " bytes" };
    case platform::HttpOutcome::RedirectRefused:
        // Compares the client's message text, so rewording it there would send this case to the
        // general message below.
        if (response.error == "too many redirects")
            return Error { "下载种子失败: Maximum (" + std::to_string(limits.max_redirects)
                + ") redirects followed" };
        return Error { "下载种子失败: " + response.error };
    default:
        return Error { (started ? "读取种子文件失败: " : "下载种子失败: ") + response.error };
    }
}

// UTF-8 code points of valid text; invalid bytes were replaced before.
std::vector<std::string> code_points(std::string const& text)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length: 0xC3 starts a 2-byte character, 0xE4 a 3-byte one. Only
        // valid UTF-8 keeps these steps on character boundaries.
        std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

std::string trim_dots_and_blanks(std::string text)
{
    std::string trimmed(trim_unicode_space(text));
    // Cuts dots and spaces in any mixture, so ". .a b. ." becomes "a b"; text made only of them
    // becomes empty.
    std::size_t start = trimmed.find_first_not_of(". ");
    if (start == std::string::npos)
        return {};
    std::size_t end = trimmed.find_last_not_of(". ");
    return trimmed.substr(start, end - start + 1);
}

bool write_exclusive(std::filesystem::path const& path, std::string const& bytes, std::string& error)
{
    // O_EXCL makes an existing name fail with EEXIST instead of being overwritten, which the
    // caller's retry depends on. Mode 0600 keeps the file to the user.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = os_error_text(errno);
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A signal interrupted the call before anything was written, so the same range is tried
        // again.
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes sets no errno and would repeat forever, so it is reported as EIO.
        if (n <= 0) {
            error = os_error_text(n < 0 ? errno : EIO);
            ::close(fd);
            ::unlink(path.c_str()); // no partial torrent file is left behind
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // Some file systems report a delayed write error only on close, so the file counts as saved
    // only after this succeeds.
    if (::close(fd) != 0) {
        error = os_error_text(errno);
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

} // namespace

std::string clean_torrent_name(std::optional<std::string> const& title)
{
    // Invalid bytes are replaced first because code_points trusts the lead bytes.
    std::string text(trim_unicode_space(to_valid_utf8(title.value_or(""))));
    auto points = code_points(text);
    // Counts characters rather than bytes, so the cut never splits one. It comes before the suffix
    // test, so a ".torrent" reaching past the 80th character is no longer recognised.
    if (points.size() > 80)
        points.resize(80);
    std::string out;
    for (auto const& point : points) {
        auto c = static_cast<unsigned char>(point[0]);
        // Covers ASCII controls and U+0080 to U+009F, which UTF-8 writes as 0xC2 followed by 0x80
        // to 0x9F.
        bool control = point.size() == 1
            ? (c < 0x20 || c == 0x7F)
            : (point.size() == 2 && c == 0xC2 && static_cast<unsigned char>(point[1]) <= 0x9F);
        bool forbidden = point.size() == 1
            && std::string_view("\"*/:<>?\\|").find(static_cast<char>(c)) != std::string_view::npos;
        out += control || forbidden ? "_" : point;
    }
    out = trim_dots_and_blanks(out);
    // The caller appends its own ".torrent", so one is removed here: "Show: 1.torrent" becomes
    // "Show_ 1.torrent" above and "Show_ 1" here. Trimming again removes dots or blanks the suffix
    // had covered.
    if (out.size() >= 8 && ascii_lower(out.substr(out.size() - 8)) == ".torrent")
        out = trim_dots_and_blanks(out.substr(0, out.size() - 8));
    return out.empty() ? "torrent" : out;
}

Result<std::filesystem::path> torrent_folder()
{
    auto runtime = QF_TRY(resolve_runtime_dir());
    auto folder = runtime / "quenfold-torrents";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return Error { "创建种子临时目录失败: " + ec.message() };
    struct stat st { };
    // create_directories accepts a folder that already exists, so type and owner are checked
    // afterwards. lstat does not follow links, so a symbolic link fails even when it leads to a
    // directory.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return Error { "创建种子临时目录失败: the folder is not ours" };
    ::chmod(folder.c_str(), 0700);
    return folder;
}

Result<std::filesystem::path> save_torrent_temp_file(
    std::string const& bytes, std::optional<std::string> const& title)
{
    if (bytes.empty())
        return Error { "种子文件为空" };
    // A torrent file is a bencoded dictionary and starts with "d"; a leading "<" points to markup,
    // also when the server declared another type.
    if (bytes.front() == '<')
        return Error { HTML_MESSAGE };
    auto folder = torrent_folder();
    // Errors made by torrent_folder mostly carry this prefix already; it is added only where
    // missing, as for a runtime folder that could not be resolved.
    if (!folder)
        return Error { folder.error().message.rfind("创建", 0) == 0
                ? folder.error().message
                : "创建种子临时目录失败: " + folder.error().message };
    auto name = clean_torrent_name(title);
    std::string error;
    for (int attempt = 0; attempt < 16; ++attempt) {
        auto now = std::chrono::system_clock::now().time_since_epoch();
        // A clock set before 1970 gives a negative count; clamping to 0 keeps a second minus sign
        // out of the name.
        auto ns
            = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
        auto path = *folder / (name + "-" + std::to_string(ns) + ".torrent");
        if (write_exclusive(path, bytes, error))
            return path;
        // Recognises the error by its text, so this depends on os_error_text writing "(os error
        // N)". Other errors would only repeat.
        if (error.find("(os error " + std::to_string(EEXIST) + ")") == std::string::npos)
            break; // only a name taken at the same nanosecond is tried again
    }
    return Error { "写入种子文件失败: " + error };
}

OpenResult open_torrent_target(platform::HttpClient const& http, std::string const& url,
    std::optional<std::string> const& title, TorrentDownloadLimits const& limits)
{
    std::string address(trim_unicode_space(url));
    // The lowered copy serves the scheme tests only; the address itself keeps its case, which can
    // matter in paths and magnet parameters.
    auto lower = ascii_lower(address);
    if (lower.rfind("magnet:", 0) == 0)
        return shell_open_file(address);
    if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0)
        return OpenResult::failed("只支持 magnet: 链接或 http(s) 种子下载地址");
    if (address.find('\0') != std::string::npos)
        return OpenResult::failed("下载种子失败: the address contains a NUL byte");

    auto download = download_torrent(http, address, limits);
    if (!download)
        return OpenResult::failed(download.error().message);
    auto saved = save_torrent_temp_file(*download, title);
    if (!saved)
        return OpenResult::failed(saved.error().message);
    return open_with_default_handler(saved->string());
}

OpenResult open_torrent_data(std::optional<std::string> const& name, std::string const& data)
{
    std::string text(trim_unicode_space(data));
    if (text.empty())
        return OpenResult::failed("种子数据为空");
    auto bytes = base64_decode(text);
    if (!bytes)
        return OpenResult::failed("种子数据解码失败: " + bytes.error().message);
    // Decoded data passes the same checks as a download, so empty bytes or a leading "<" are
    // refused here too.
    auto saved = save_torrent_temp_file(*bytes, name);
    if (!saved)
        return OpenResult::failed(saved.error().message);
    return open_with_default_handler(saved->string());
}

} // namespace qf::open_with
