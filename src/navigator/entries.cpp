/*
 * Reads what a file or a link's target is and turns it into listing entries, link records and
 * JSON. Metadata goes from statx through EntryMeta into an entry, and a failed statx gives an
 * empty value. A link is resolved as a symbolic link first and as a shortcut file second; both
 * ways meet in build_link_info, which probes the target, and set_link_target moves the outcome
 * into an entry. The comparisons put folders first, then order names without regard to ASCII case.
 */
#include "navigator/entries.h"

#include "common/json_full.h"
#include "common/link_target.h"
#include "common/text.h"
#include "ipc/answers.h"
#include "platform/windows/shell_link.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qf::navigator {

// Times before 1970 have no value, and the part below a millisecond is cut off: 1 second and
// 999999999 nanoseconds give 1999.
std::optional<std::uint64_t> epoch_ms(std::int64_t seconds, std::int64_t nanoseconds)
{
    if (seconds < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(seconds) * 1000 + static_cast<std::uint64_t>(nanoseconds / 1000000);
}

// Leaves created_ms alone, as stx_btime may be unfilled; read_meta adds it after checking the
// mask.
EntryMeta meta_from_statx(struct statx const& sx)
{
    EntryMeta meta;
    meta.mode = sx.stx_mode;
    meta.is_link = S_ISLNK(sx.stx_mode);
    meta.is_dir = S_ISDIR(sx.stx_mode);
    meta.size = (meta.is_dir || meta.is_link) ? 0 : sx.stx_size;
    meta.modified_ms = epoch_ms(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    return meta;
}

std::optional<EntryMeta> read_meta(std::filesystem::path const& path, bool follow_links)
{
    struct statx sx { };
    int flags = follow_links ? 0 : AT_SYMLINK_NOFOLLOW;
    if (::statx(AT_FDCWD, path.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return std::nullopt;
    auto meta = meta_from_statx(sx);
    if (sx.stx_mask & STATX_BTIME)
        meta.created_ms = epoch_ms(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
    return meta;
}

void fill_from_meta(NavEntry& entry, EntryMeta const& meta)
{
    entry.kind = meta.is_dir && !meta.is_link ? "dir" : "file";
    entry.is_link = meta.is_link;
    entry.size = (meta.is_dir || meta.is_link) ? 0 : meta.size;
    entry.modified_ms = meta.modified_ms;
}

Json nav_entry_json(NavEntry&& entry)
{
    Json out = Json::object();
    // The 4 are name, kind, size and modifiedMs, which are always written; each other term repeats
    // a condition below, so a new optional member needs its own term.
    out.get_ref<Json::object_t&>().reserve(4 + (entry.path ? 1 : 0) + (entry.is_link ? 1 : 0)
        + (entry.link_target ? 1 : 0) + (entry.link_target_kind ? 1 : 0) + (entry.link_target_size ? 1 : 0)
        + (entry.link_target_error ? 1 : 0) + (entry.hidden ? 1 : 0));
    out["name"] = std::move(entry.name);
    if (entry.path)
        out["path"] = std::move(*entry.path);
    out["kind"] = std::move(entry.kind);
    if (entry.is_link)
        out["isLink"] = true;
    if (entry.link_target)
        out["linkTarget"] = std::move(*entry.link_target);
    if (entry.link_target_kind)
        out["linkTargetKind"] = std::move(*entry.link_target_kind);
    if (entry.link_target_size)
        out["linkTargetSize"] = *entry.link_target_size;
    if (entry.link_target_error)
        out["linkTargetError"] = std::move(*entry.link_target_error);
    out["size"] = entry.size;
    out["modifiedMs"] = ipc::optional_json(entry.modified_ms);
    if (entry.hidden)
        out["hidden"] = true;
    return out;
}

void write_nav_entries(Json& object, std::vector<NavEntry>&& entries)
{
    Json list = Json::array();
    list.get_ref<Json::array_t&>().reserve(entries.size());
    for (auto& entry : entries)
        list.push_back(nav_entry_json(std::move(entry)));
    std::vector<NavEntry>().swap(entries);
    object["entries"] = std::move(list);
}

// Compares byte by byte with A to Z taken as lower case, so digits are not read as numbers: File10
// comes before file2. Folding down puts an underscore (95) before b or B (98). When one name
// begins the other, the shorter comes first, and names that differ only in ASCII case give 0.
int cmp_names_folded(std::string_view a, std::string_view b)
{
    auto const n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x == y)
            continue;
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y + 32);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

bool cmp_dir_entries(NavEntry const& a, NavEntry const& b)
{
    bool a_dir = a.kind == "dir", b_dir = b.kind == "dir";
    if (a_dir != b_dir)
        return a_dir;
    return cmp_names_folded(a.name, b.name) < 0;
}

LinkInfo build_link_info(std::string kind, std::string const& target)
{
    return build_link_info(std::move(kind), target, path_from_utf8(target));
}

// The target is the text to show and the probe is the path to test; they can differ for a symbolic
// link, whose shown form has its dot segments taken out where possible.
LinkInfo build_link_info(std::string kind, std::string const& target, std::filesystem::path const& probe)
{
    LinkInfo info;
    info.kind = std::move(kind);
    info.target = target;
    if (auto meta = read_meta(probe, true)) {
        info.target_exists = true;
        info.target_kind = meta->is_dir ? "dir" : "file";
        if (!meta->is_dir)
            info.target_size = meta->size;
    } else {
        // errno still holds the cause from statx, so nothing that may change it can go between the
        // failed read_meta and this.
        info.target_error = link_target_error_code(errno);
    }
    std::filesystem::path target_path = path_from_utf8(target);
    auto parent = target_path.parent_path();
    // A bare name has no parent and / is its own, so in both cases target_dir stays unset.
    if (!parent.empty() && parent != target_path) {
        info.target_dir = to_valid_utf8(path_to_utf8(parent));
        if (auto meta = read_meta(parent, true))
            info.target_dir_exists = meta->is_dir;
    }
    return info;
}

std::optional<LinkInfo> read_link_info(std::filesystem::path const& path)
{
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)))
        return std::nullopt;
    auto stored = std::filesystem::read_symlink(path, ec);
    if (ec)
        return std::nullopt;
    // Shown with "." and ".." taken out where that names the same file; read as the kernel follows it.
    auto joined = joined_link_target(path, stored);
    return build_link_info("symlink", to_valid_utf8(path_to_utf8(without_dot_segments(joined))), joined);
}

void set_link_target(NavEntry& entry, LinkInfo&& info)
{
    if (!info.target)
        return;
    entry.link_target = std::move(info.target);
    entry.link_target_kind = std::move(info.target_kind);
    entry.link_target_size = info.target_size;
    entry.link_target_error = std::move(info.target_error);
}

// The length test comes first because back() and substr need those bytes. The name .lnk alone
// passes here, but resolve_link_target turns it down, as nothing stands before its dot.
bool has_lnk_suffix(std::string const& name)
{
    // The last byte first: almost every name of a large folder is decided by it alone.
    return name.size() >= 4 && (name.back() == 'k' || name.back() == 'K')
        && equals_ignore_ascii_case(std::string_view(name).substr(name.size() - 4), ".lnk");
}

std::optional<LinkInfo> resolve_link_target(std::filesystem::path const& path)
{
    // Symbolic links go first, so one whose name ends in .lnk is answered as a symlink and is not
    // opened as a shortcut.
    if (auto info = read_link_info(path))
        return info;
    // The extension by the usual rule: after the last dot of a name whose part before the dot is not empty.
    auto name = path_to_utf8(path.filename());
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || !equals_ignore_ascii_case(name.substr(dot + 1), "lnk"))
        return std::nullopt;
    // Shell links are a few kilobytes; a larger file with that name is read no further than this.
    constexpr size_t MAX_SHELL_LINK_BYTES = 1 << 20;
    // Non-blocking, so a pipe or device with that name never holds the caller.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat st { };
    // Asked of the open descriptor, so the answer is about the very file read next.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string bytes(std::min<size_t>(static_cast<size_t>(st.st_size), MAX_SHELL_LINK_BYTES), '\0');
    size_t filled = 0;
    while (filled < bytes.size()) {
        auto got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        // One read may give less than asked, so it is repeated until the buffer is full; the end
        // of the file or an error stops it, and the resize below drops the unfilled zeros.
        if (got <= 0)
            break;
        filled += static_cast<size_t>(got);
    }
    ::close(fd);
    bytes.resize(filled);
    auto target = platform::windows::shell_link_target(bytes);
    if (!target)
        return std::nullopt;
    if (!target->empty())
        return build_link_info("shortcut", *target);
    // A shortcut that parses but names no target gives only its kind; callers such as
    // set_link_target test the target before using the rest.
    LinkInfo empty;
    empty.kind = "shortcut";
    return empty;
}

// No link at all becomes JSON null; target_size is not among the members written.
Json link_info_json(std::optional<LinkInfo> const& info)
{
    if (!info)
        return nullptr;
    auto text = [](std::optional<std::string> const& v) { return ipc::optional_json(v); };
    Json out = Json::object();
    out["kind"] = info->kind;
    out["target"] = text(info->target);
    out["targetExists"] = info->target_exists;
    out["targetKind"] = text(info->target_kind);
    out["targetDir"] = text(info->target_dir);
    out["targetDirExists"] = info->target_dir_exists;
    out["targetError"] = text(info->target_error);
    return out;
}

} // namespace qf::navigator
