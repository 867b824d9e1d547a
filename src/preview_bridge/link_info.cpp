/*
 * Finds what a symbolic link or a shell link file points to and whether that target can be
 * reached. A symbolic link is read from the file system; a shell link is loaded as bytes and its
 * stored path decoded from them. Both then go through the same record builder, which probes the
 * target and its parent folder on disk, and the record is finally turned into JSON. The reason for
 * a failed probe travels in errno from the stat helper to the builder.
 */
#include "preview_bridge/link_info.h"

#include "common/file_io.h"
#include "common/json_full.h"
#include "common/link_target.h"
#include "common/text.h"
#include "ipc/answers.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace qf::preview_bridge {

namespace {

constexpr char const* BAD_FORMAT = "The file is not a valid shell link (0x80004005)";

bool stat_follow(std::string const& path, struct stat& st)
{
    // ::stat would stop at the first NUL and probe a different path, hence the check. When a text
    // check fails, errno keeps the value the caller gave it.
    return path.find('\0') == std::string::npos && !path.empty() && ::stat(path.c_str(), &st) == 0;
}

std::uint32_t u32_at(std::string_view b, std::size_t at)
{
    // Little-endian whatever the host's byte order: 4C 00 00 00 reads as 0x4C. The caller must
    // make sure that four bytes exist at this offset.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at]))
        | static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8
        | static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16
        | static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// A NUL-terminated single-byte string; bytes that are not UTF-8 are taken as Latin-1.
std::optional<std::string> ansi_at(std::string_view b, std::size_t at)
{
    // Offsets come from the file itself; one past the end, or a string without its NUL, yields
    // none rather than a partial text.
    if (at >= b.size())
        return std::nullopt;
    auto end = b.find('\0', at);
    if (end == std::string_view::npos)
        return std::nullopt;
    std::string raw(b.substr(at, end - at));
    if (is_valid_utf8(raw))
        return raw;
    std::string out;
    for (unsigned char c : raw) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // 0xE9 becomes C3 A9: the top two bits go into the lead byte, the low six into the
            // continuation byte.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// A NUL-terminated UTF-16LE string; unpaired surrogates become U+FFFD.
std::optional<std::string> unicode_at(std::string_view b, std::size_t at)
{
    std::string out;
    for (std::size_t i = at; i + 1 < b.size(); i += 2) {
        std::uint32_t u = static_cast<unsigned char>(b[i]) | static_cast<unsigned char>(b[i + 1]) << 8;
        if (u == 0)
            return out;
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < b.size()) {
            std::uint32_t low
                = static_cast<unsigned char>(b[i + 2]) | static_cast<unsigned char>(b[i + 3]) << 8;
            if (low >= 0xDC00 && low < 0xE000) {
                // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the extra
                // step of two skips the low half.
                append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        append_utf8(out, u >= 0xD800 && u < 0xE000 ? 0xFFFD : u);
    }
    return std::nullopt;
}

std::string parent_text(std::string const& target)
{
    // Windows-form targets keep their own separator.
    auto cut = target.find_last_of(
        target.find('\\') != std::string::npos && target.find('/') == std::string::npos ? "\\" : "/");
    if (cut == std::string::npos)
        return {};
    // "/usr" has the parent "/", while "/" itself has none.
    if (cut == 0)
        return target.size() > 1 ? target.substr(0, 1) : std::string {};
    // "C:\a.txt" gives "C:\" with its separator, because "C:" alone is not the root folder; "C:\"
    // has no parent.
    if (target.size() >= 3 && cut == 2 && target[1] == ':')
        return target.size() > 3 ? target.substr(0, 3) : std::string {};
    return target.substr(0, cut);
}

} // namespace

Result<std::string> parse_shell_link(std::string_view b)
{
    static constexpr unsigned char CLSID[16]
        = { 0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 };
    // The header must be complete before the reads at fixed offsets below, and its first field has
    // to state that same length.
    if (b.size() < 0x4C || u32_at(b, 0) != 0x4C)
        return Error { BAD_FORMAT };
    for (int i = 0; i < 16; ++i) {
        if (static_cast<unsigned char>(b[4 + i]) != CLSID[i])
            return Error { BAD_FORMAT };
    }
    std::uint32_t flags = u32_at(b, 20);
    std::size_t at = 0x4C;
    if (flags & 0x1) { // an item id list
        if (at + 2 > b.size())
            return Error { BAD_FORMAT };
        // The list's two-byte length does not count itself, so a list of 0x14 bytes moves the
        // position on by 0x16.
        at += 2 + (static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
    }
    if (!(flags & 0x2))
        return std::string {}; // no file-system location
    if (at + 28 > b.size())
        return Error { BAD_FORMAT };
    std::string_view info = b.substr(at);
    std::uint32_t size = u32_at(info, 0), header = u32_at(info, 4), info_flags = u32_at(info, 8);
    // The reads at offsets up to 24 below rely on these bounds: at least 28 header bytes, inside a
    // block that lies inside the file.
    if (size < 28 || size > info.size() || header < 28 || header > size)
        return Error { BAD_FORMAT };
    // Cut to the declared size so that no string can run on into the data behind the block.
    info = info.substr(0, size);
    // Only a header of 0x24 bytes or more has room for the Unicode offsets at 28 and 32; a zero
    // there falls back to the single-byte form.
    bool wide = header >= 0x24;
    std::optional<std::string> base, suffix;
    if (wide && u32_at(info, 32) != 0)
        suffix = unicode_at(info, u32_at(info, 32));
    else
        suffix = ansi_at(info, u32_at(info, 24));
    if (info_flags & 0x1) {
        if (wide && u32_at(info, 28) != 0)
            base = unicode_at(info, u32_at(info, 28));
        else
            base = ansi_at(info, u32_at(info, 16));
    } else if (info_flags & 0x2) {
        std::uint32_t net = u32_at(info, 20);
        if (net + 20 > info.size())
            return Error { BAD_FORMAT };
        std::string_view link = info.substr(net);
        std::uint32_t name_offset = u32_at(link, 8);
        if (name_offset > 0x14 && link.size() >= 28 && u32_at(link, 20) != 0)
            base = unicode_at(link, u32_at(link, 20));
        else
            base = ansi_at(link, name_offset);
        // A share "\\srv\pub" and a suffix "docs" need a separator between them; a local base is
        // joined to its suffix as stored.
        if (base && suffix && !suffix->empty() && !base->empty() && base->back() != '\\')
            *base += '\\';
    } else {
        return std::string {};
    }
    // A missing base fails the parse, whereas an unreadable suffix is merely left out.
    if (!base)
        return Error { BAD_FORMAT };
    return *base + suffix.value_or(std::string {});
}

Result<std::string> resolve_shortcut_target(std::string const& path)
{
    if (path.find('\0') != std::string::npos)
        return Error { "The parameter is incorrect. (0x80070057)" };
    auto bytes = read_file_if_exists(path);
    if (!bytes)
        return Error { bytes.error().message + " (0x80070005)" };
    if (!bytes->has_value())
        return Error { "The system cannot find the file specified. (0x80070002)" };
    return parse_shell_link(**bytes);
}

LinkInfo build_link_info(std::string kind, std::string const& target)
{
    return build_link_info(std::move(kind), target, target);
}

LinkInfo build_link_info(std::string kind, std::string const& target, std::string const& probe)
{
    LinkInfo info;
    info.kind = std::move(kind);
    // Only the reported text is made valid UTF-8. The probe uses the raw bytes, so a name in
    // another encoding can still be found.
    info.target = to_valid_utf8(target);
    struct stat st { };
    errno = ENOENT; // an empty or NUL-holding path is never asked for
    if (stat_follow(probe, st)) {
        info.target_exists = true;
        info.target_kind = S_ISDIR(st.st_mode) ? "dir" : "file";
    } else {
        info.target_error = link_target_error_code(errno);
    }
    auto parent = parent_text(target);
    if (!parent.empty()) {
        info.target_dir = to_valid_utf8(parent);
        struct stat pst { };
        // Checked even when the target is missing, so the record can tell a lost file from a lost
        // folder.
        info.target_dir_exists = stat_follow(parent, pst) && S_ISDIR(pst.st_mode);
    }
    return info;
}

LinkInfo shortcut_link_info(std::string const& target)
{
    if (!target.empty())
        return build_link_info("shortcut", target);
    LinkInfo info;
    info.kind = "shortcut";
    return info;
}

std::optional<LinkInfo> read_link_info(std::string const& path)
{
    struct stat st { };
    // lstat looks at the link itself; stat would follow it and never report a link.
    if (path.empty() || path.find('\0') != std::string::npos || ::lstat(path.c_str(), &st) != 0
        || !S_ISLNK(st.st_mode))
        return std::nullopt;
    std::error_code ec;
    auto stored = std::filesystem::read_symlink(path, ec);
    if (ec)
        return std::nullopt;
    auto joined = joined_link_target(path, stored);
    return build_link_info("symlink", without_dot_segments(joined).string(), joined.string());
}

Json link_info_json(std::optional<LinkInfo> const& info)
{
    if (!info)
        return nullptr;
    Json out = Json::object();
    out["kind"] = info->kind;
    out["target"] = ipc::optional_json(info->target);
    out["targetExists"] = info->target_exists;
    out["targetKind"] = ipc::optional_json(info->target_kind);
    out["targetDir"] = ipc::optional_json(info->target_dir);
    out["targetDirExists"] = info->target_dir_exists;
    out["targetError"] = ipc::optional_json(info->target_error);
    return out;
}

} // namespace qf::preview_bridge
