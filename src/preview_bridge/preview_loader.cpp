/*
 * Builds the built-in preview of one path. The path is sorted in a fixed order, and the first
 * match decides: a broken symbolic link, a folder, a shell link file, then text or image by
 * extension. Text and image contents come through one reader with a byte limit. Failures are not
 * raised to the caller but become a result of the unsupported kind with an error text, and the
 * JSON writer at the end handles every kind alike.
 */
#include "preview_bridge/preview_loader.h"

#include "common/base64.h"
#include "common/json_full.h"
#include "common/text.h"
#include "ipc/answers.h"
#include "platform/paths.h"

#include <array>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qf::preview_bridge {

namespace {

// The empty entry makes files without an extension count as text. Dot files such as ".profile"
// fall under it too, since file_extension finds no extension in them.
constexpr std::array<char const*, 29> TEXT_EXTENSIONS = { "", "md", "js", "ts", "rs", "py", "txt", "csv",
    "tsv", "log", "xml", "htm", "css", "tsx", "jsx", "vue", "yml", "ini", "cfg", "env", "svg", "json", "html",
    "toml", "yaml", "conf", "jsonc", "markdown", "gitignore" };
constexpr std::array<char const*, 7> IMAGE_EXTENSIONS = { "png", "jpg", "jpeg", "gif", "bmp", "ico", "webp" };

template<std::size_t N> bool listed(std::array<char const*, N> const& list, std::string const& value)
{
    for (auto const* item : list) {
        if (value == item)
            return true;
    }
    return false;
}

PreviewResult unsupported(std::string const& path, std::optional<std::string> error, bool truncated = false)
{
    PreviewResult r;
    r.kind = "unsupported";
    r.path = path;
    r.error = std::move(error);
    r.truncated = truncated;
    return r;
}

// "a.tar.GZ" gives "gz"; ".profile" and "notes" give an empty text. The folder part is cut off
// first, so a dot in a folder name does not count.
std::string file_extension(std::string const& path)
{
    auto slash = path.rfind('/');
    auto name = slash == std::string::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    auto extension = name.substr(dot + 1);
    // An extension that is not valid UTF-8 counts as none, which sends the file down the text
    // path.
    if (!is_valid_utf8(extension))
        return {};
    return ascii_lower(extension);
}

std::optional<std::uint64_t> ms_of(struct timespec const& t)
{
    // Negative seconds, a time before 1970, would wrap to a huge unsigned number, so they give
    // none. Otherwise 2 s and 5000000 ns make 2005 ms.
    if (t.tv_sec < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(t.tv_sec) * 1000 + static_cast<std::uint64_t>(t.tv_nsec) / 1000000;
}

DirSummary summarize(std::string const& path)
{
    DirSummary summary;
    // When the folder cannot be opened the counts stay empty rather than zero, and the times below
    // are still looked up.
    if (DIR* dir = ::opendir(path.c_str())) {
        std::uint64_t files = 0, dirs = 0;
        int fd = ::dirfd(dir);
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            unsigned char type = entry->d_type;
            // Some file systems do not fill in the type, so such an entry is asked for by itself.
            // Not following links keeps a link to a folder counted as a file here as well; an
            // entry that cannot be read is left out.
            if (type == DT_UNKNOWN) {
                struct stat st { };
                if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
            }
            ++(type == DT_DIR ? dirs : files); // links count as files
        }
        ::closedir(dir);
        summary.file_count = files;
        summary.dir_count = dirs;
    }
    struct statx sx { };
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_MTIME | STATX_BTIME, &sx) == 0) {
        summary.modified_ms = ms_of({ sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec });
        // The mask says whether the file system supplied a creation time; without this test a
        // missing one would show as 1970.
        if (sx.stx_mask & STATX_BTIME)
            summary.created_ms = ms_of({ sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec });
    }
    return summary;
}

// Reads up to `limit` bytes from the start; an error text when the read fails.
Result<std::string> read_prefix(int fd, std::uint64_t limit)
{
    std::string out;
    out.resize(static_cast<std::size_t>(limit));
    std::size_t got = 0;
    // A single read may deliver less than asked, so this goes on until the buffer is full or the
    // file ends. An interrupted call is repeated.
    while (got < out.size()) {
        auto n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Error { os_error_text(errno) };
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return out;
}

} // namespace

// Expects the lower-case form without a dot, as file_extension returns it; "PNG" would get the
// generic type.
std::string mime_type_for_extension(std::string const& extension)
{
    if (extension == "png")
        return "image/png";
    if (extension == "jpg" || extension == "jpeg")
        return "image/jpeg";
    if (extension == "gif")
        return "image/gif";
    if (extension == "bmp")
        return "image/bmp";
    if (extension == "ico")
        return "image/x-icon";
    if (extension == "webp")
        return "image/webp";
    return "application/octet-stream";
}

PreviewResult preview_load(std::string const& raw)
{
    // Only a leading blank before "/" is dropped: a name may end with blanks and still be another file.
    std::string path(platform::trim_path_text(raw));
    if (path.empty())
        return unsupported("", "Path is empty");
    if (path.find('\0') != std::string::npos)
        return unsupported(path, "Not a file");
    // This must come before the stat below, which follows links and would call a broken one "Not a
    // file". A link with a living target falls through and is previewed as the file or folder it
    // leads to.
    if (auto link = read_link_info(path); link && !link->target_exists) {
        PreviewResult r;
        r.kind = "link";
        r.path = path;
        r.link = std::move(link);
        return r;
    }
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)))
        return unsupported(path, "Not a file");
    if (S_ISDIR(st.st_mode)) {
        PreviewResult r;
        r.kind = "dir";
        r.path = path;
        r.dir = summarize(path);
        return r;
    }
    auto extension = file_extension(path);
    if (extension == "lnk") {
        auto target = resolve_shortcut_target(path);
        if (!target)
            return unsupported(path, target.error().message);
        PreviewResult r;
        r.kind = "link";
        r.path = path;
        r.link = shortcut_link_info(*target);
        return r;
    }
    bool text = listed(TEXT_EXTENSIONS, extension), image = listed(IMAGE_EXTENSIONS, extension);
    // An unlisted type is an ordinary outcome, not a failure, so it carries no error text.
    if (!text && !image)
        return unsupported(path, std::nullopt);
    // The size for the limits comes from this second look; the file may have changed or gone since
    // the first.
    if (::stat(path.c_str(), &st) != 0)
        return unsupported(path, "Failed to read metadata: " + os_error_text(errno));
    auto size = static_cast<std::uint64_t>(st.st_size);
    if (image && size > IMAGE_PREVIEW_LIMIT)
        return unsupported(path, "Image too large for preview (max 8 MB)", true);
    // Without waiting: should the regular file have been swapped for a FIFO, the read ends at once.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return unsupported(
            path, (text ? "Failed to open file: " : "Failed to read image: ") + os_error_text(errno));
    // Images are read one byte past the limit: 8388609 bytes received prove that the file is too
    // large, whatever stat said. Text is simply cut at its limit.
    auto bytes = read_prefix(fd, text ? TEXT_PREVIEW_LIMIT : IMAGE_PREVIEW_LIMIT + 1);
    ::close(fd);
    if (!bytes)
        return unsupported(
            path, (text ? "Failed to read text: " : "Failed to read image: ") + bytes.error().message);
    PreviewResult r;
    r.path = path;
    if (text) {
        std::size_t zeros = 0;
        for (char c : *bytes)
            zeros += c == '\0';
        // Up to eight NUL bytes are tolerated and the ninth makes the file binary; only the part
        // that was read is counted.
        if (zeros > 8)
            return unsupported(path, "Binary file");
        r.kind = "text";
        // The cut at a byte count can split a character, and the file may use another encoding, so
        // the text is made valid before it goes into JSON.
        r.text = to_valid_utf8(*bytes);
        r.truncated = size > TEXT_PREVIEW_LIMIT;
        return r;
    }
    if (bytes->size() > IMAGE_PREVIEW_LIMIT) // grew while we read it
        return unsupported(path, "Image too large for preview (max 8 MB)", true);
    r.kind = "image";
    r.data_url = "data:" + mime_type_for_extension(extension) + ";base64," + base64_encode(*bytes);
    return r;
}

Json preview_result_json(PreviewResult const& r)
{
    auto opt = [](std::optional<std::string> const& v) { return ipc::optional_json(v); };
    auto num = [](std::optional<std::uint64_t> const& v) { return ipc::optional_json(v); };
    // The same eight keys are written for every kind, so a reader need not test for missing ones.
    Json out = Json::object();
    out["kind"] = r.kind;
    out["path"] = r.path;
    out["text"] = opt(r.text);
    out["dataUrl"] = opt(r.data_url);
    out["truncated"] = r.truncated;
    out["error"] = opt(r.error);
    out["link"] = link_info_json(r.link);
    if (r.dir) {
        Json dir = Json::object();
        dir["fileCount"] = num(r.dir->file_count);
        dir["dirCount"] = num(r.dir->dir_count);
        dir["modifiedMs"] = num(r.dir->modified_ms);
        dir["createdMs"] = num(r.dir->created_ms);
        out["dir"] = std::move(dir);
    } else {
        out["dir"] = nullptr;
    }
    return out;
}

} // namespace qf::preview_bridge
