/*
 * Gathers the details of one path and changes its read-only and hidden attributes. The workers
 * pass the path through the guard, trim it and read metadata through a link; the two reading
 * workers fall back to the link itself when its target cannot be read. Read-only is derived from
 * the mode's write bits, while hidden follows the host's rule and is changed through the ".hidden"
 * list of the parent folder. A change is decided first, then written to the list, then to the
 * mode, and the answer is read back through read_attributes.
 */
#include "navigator/stat.h"

#include "common/app_paths.h"
#include "common/file_io.h"
#include "common/json_full.h"
#include "common/text.h"
#include "ipc/answers.h"
#include "navigator/host.h"
#include "navigator/path_guard.h"
#include "navigator/walker.h"
#include "navigator/write_bits_memory.h"
#include "platform/paths.h"

#include <chrono>
#include <limits>
#include <sys/stat.h>

namespace qf::navigator {

namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b)
{
    // Comparing with the maximum minus b cannot wrap, whereas testing a + b afterwards would be
    // too late.
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

// The final component, trailing separators ignored; empty for a root.
std::string final_component(std::string const& trimmed)
{
    std::string text = trimmed;
    // The size check leaves a lone "/" alone. "/a/b//" shrinks to "/a/b" and yields "b"; "/" has
    // no file name and yields an empty text.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return path_to_utf8(path_from_utf8(text).filename());
}

// True only when owner, group and others all lack write: 0444 passes, 0644 does not because the
// owner's bit remains.
bool no_write_bits(unsigned mode) { return (mode & 0222) == 0; }

void folder_totals(std::filesystem::path const& root, NavStatResult& result)
{
    auto const start = std::chrono::steady_clock::now();
    std::uint64_t total = 0, files = 0, dirs = 0, taken = 0;
    bool truncated = false;
    WalkOptions options;
    options.include_root = true;
    Walker walker(root, options);
    WalkItem item;
    while (walker.next(item)) {
        // An unreadable folder does not stop the count or mark it truncated; the folder itself was
        // already counted when it was delivered before being opened.
        if (item.is_error)
            continue;
        // Tested before counting, so exactly 80000 items still finish as complete and one more
        // sets the flag. The root uses up one of them.
        if (taken >= STAT_TOTALS_ENTRY_LIMIT) {
            truncated = true;
            break;
        }
        // The clock is read for each item, and the steady clock keeps the limit independent of
        // changes to the system time.
        auto elapsed
            = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                  .count();
        if (elapsed > STAT_TOTALS_TIME_LIMIT_MS) {
            truncated = true;
            break;
        }
        ++taken;
        if (!item.meta)
            continue;
        // Links add neither size nor count, so a target inside the same tree is not counted twice.
        if (item.meta->is_link)
            continue;
        if (item.meta->is_dir) {
            // The root is delivered at depth 0 and is not its own subfolder: a root with one empty
            // subfolder and two files gives 1 folder and 2 files.
            if (item.depth != 0)
                dirs = saturating_add(dirs, 1);
            continue;
        }
        total = saturating_add(total, item.meta->size);
        files = saturating_add(files, 1);
    }
    // Stored after an early stop too; the numbers then cover only the part walked.
    result.total_size = total;
    result.file_count = files;
    result.dir_count = dirs;
    result.total_size_truncated = truncated;
}

bool entry_hidden(NavigatorHost const& host, std::string const& trimmed)
{
    // A root has no name that could be hidden, so the host is not asked.
    if (final_component(trimmed).empty())
        return false;
    return host.is_hidden(path_from_utf8(trimmed));
}

} // namespace

Result<NavStatResult> stat_worker(NavigatorHost const& host, std::string const& path)
{
    QF_TRY_VOID(ensure_native_path(path));
    auto trimmed = std::string(platform::trim_path_text(path));
    auto os_path = path_from_utf8(trimmed);
    NavStatResult result;
    result.link = resolve_link_target(os_path);
    // Following the link first makes a link to a folder count as a folder, with the totals of its
    // target.
    auto meta = read_meta(os_path, true);
    bool walk = false;
    bool is_dir = false;
    if (meta) {
        is_dir = meta->is_dir;
        walk = is_dir;
    } else {
        // The target cannot be read, so the link's own metadata answers. The walk flag stays false
        // and the totals stay unset.
        meta = read_meta(os_path, false);
        if (!meta)
            return Error { "Path does not exist: " + path };
        is_dir = meta->link_dir_bit;
    }
    auto name = final_component(trimmed);
    // A root has no final component and shows its whole trimmed text, such as "/".
    result.name = to_valid_utf8(name.empty() ? trimmed : name);
    result.path = host.normalize_path(to_valid_utf8(trimmed));
    result.kind = is_dir ? "dir" : "file";
    result.size = (is_dir || meta->is_link) ? 0 : meta->size;
    result.modified_ms = meta->modified_ms;
    result.created_ms = meta->created_ms;
    result.readonly = no_write_bits(meta->mode);
    result.hidden = entry_hidden(host, trimmed);
    if (walk)
        folder_totals(os_path, result);
    return result;
}

Result<NavAttributes> read_attributes(NavigatorHost const& host, std::string const& path)
{
    QF_TRY_VOID(ensure_native_path(path));
    auto trimmed = std::string(platform::trim_path_text(path));
    auto os_path = path_from_utf8(trimmed);
    auto meta = read_meta(os_path, true);
    if (!meta)
        meta = read_meta(os_path, false);
    // Reached only when neither the target nor the link itself can be read, so a dangling link
    // still gets an answer.
    if (!meta)
        return Error { "GetFileAttributesW failed for " + path };
    return NavAttributes { no_write_bits(meta->mode), entry_hidden(host, trimmed) };
}

namespace {

// Adds or removes one name in the folder's ".hidden" list, replacing the file atomically.
Result<void> set_listed_hidden(std::filesystem::path const& folder, std::string const& name, bool listed)
{
    auto file = folder / ".hidden";
    std::error_code ec;
    // The status is taken without following links, so a ".hidden" that is a link is refused
    // instead of being replaced. A missing file passes and is read as an empty list.
    auto status = std::filesystem::symlink_status(file, ec);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        return Error { "SetFileAttributesW failed: " + path_to_utf8(file) + " is not a regular file" };
    auto existing = read_file_if_exists(file);
    if (!existing)
        return Error { "SetFileAttributesW failed: " + existing.error().message };
    std::vector<std::string> lines;
    if (existing->has_value()) {
        std::string_view rest = **existing;
        while (!rest.empty()) {
            auto end = rest.find('\n');
            // Without a newline the end is npos and the rest of the text is taken, so an
            // unterminated last line is kept.
            auto line = rest.substr(0, end);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            // Every copy of the name is dropped here and at most one is appended below, so
            // repeated requests do not pile up. Listing "b" in "a\r\n\nb" writes "a\nb\n".
            if (!line.empty() && line != name)
                lines.emplace_back(line);
            if (end == std::string_view::npos)
                break;
            rest.remove_prefix(end + 1);
        }
    }
    if (listed)
        lines.push_back(name);
    std::string text;
    for (auto const& line : lines)
        text += line + "\n";
    auto written = write_file_atomic(file, text);
    if (!written)
        return Error { "SetFileAttributesW failed: " + written.error().message };
    return {};
}

} // namespace

Result<NavAttributes> set_attributes_worker(
    NavigatorHost const& host, std::string const& path, bool readonly, bool hidden)
{
    QF_TRY_VOID(ensure_native_path(path));
    auto trimmed = std::string(platform::trim_path_text(path));
    auto os_path = path_from_utf8(trimmed);
    // No fallback to the link itself here: chmod follows links, so the target has to be readable.
    auto meta = read_meta(os_path, true);
    if (!meta)
        return Error { "GetFileAttributesW failed for " + path };
    auto name = final_component(trimmed);
    auto parent = os_path.parent_path();
    // A bare name such as "a" has an empty parent path; its list is in the current folder.
    if (parent.empty())
        parent = ".";
    bool was_hidden = entry_hidden(host, trimmed);
    // Decide everything before changing anything, so a refused request changes nothing.
    if (!hidden && was_hidden && !name.empty() && name[0] == '.')
        return Error {
            "SetFileAttributesW failed: a name beginning with \".\" is always hidden on this host"
        };
    if (hidden && name.empty())
        return Error { "SetFileAttributesW failed: a folder root cannot be hidden" };

    // Read-only takes every write bit; clearing it gives back the bits it took (remembered per entry), or
    // write where there is read within the umask when nothing is remembered.
    unsigned mode = meta->mode & 07777;
    // Starts from the full permission bits, including set-id and sticky, so chmod changes write
    // bits only.
    unsigned wanted = mode;
    auto data_dir = resolve_app_data_dir();
    struct stat identity_stat;
    std::optional<EntryIdentity> identity;
    // Device and inode name the entry in the memory of taken bits. Without a data folder or a
    // successful stat the identity stays empty and nothing is remembered or looked up.
    if (data_dir && ::stat(os_path.c_str(), &identity_stat) == 0)
        identity = EntryIdentity { static_cast<std::uint64_t>(identity_stat.st_dev),
            static_cast<std::uint64_t>(identity_stat.st_ino) };
    if (readonly) {
        // 0644 becomes 0444; a mode already without write bits stays equal, which skips the chmod
        // below.
        wanted &= ~0222u;
    } else if (no_write_bits(mode)) {
        // Runs only when no write bit is left. An entry at 0644 is already writable and keeps its
        // mode.
        std::optional<unsigned> remembered;
        if (identity)
            remembered = take_remembered_write_bits(*data_dir, *identity, mode);
        wanted |= write_bits_to_give_back(remembered, mode, current_umask());
    }
    // The list goes first because it can be put back; if writing it fails, the mode has not been
    // touched.
    if (hidden != was_hidden)
        QF_TRY_VOID(set_listed_hidden(parent, name, hidden));
    // An unchanged mode makes no call, so the hidden attribute can change on an entry whose mode
    // the user may not set.
    if (wanted != mode && ::chmod(os_path.c_str(), wanted) != 0) {
        // The text is taken at once, since restoring the list can overwrite errno.
        auto error = os_error_text(errno);
        if (hidden != was_hidden)
            (void)set_listed_hidden(parent, name, was_hidden); // put the list back as it was
        return Error { "SetFileAttributesW failed: " + error };
    }
    // Recorded only after chmod succeeded and bits were really taken: 0644 stores 0200 with the
    // new mode 0444. Repeating the request leaves the earlier record alone.
    if (readonly && wanted != mode && identity)
        remember_taken_write_bits(*data_dir, *identity, mode & 0222, wanted);
    return read_attributes(host, path);
}

// A file's answer carries the same keys as a folder's, though its totals are unset.
Json nav_stat_json(NavStatResult const& r)
{
    auto number = [](std::optional<std::uint64_t> const& v) { return ipc::optional_json(v); };
    Json out = Json::object();
    out["name"] = r.name;
    out["path"] = r.path;
    out["kind"] = r.kind;
    out["size"] = r.size;
    out["modifiedMs"] = number(r.modified_ms);
    out["createdMs"] = number(r.created_ms);
    out["readonly"] = r.readonly;
    out["hidden"] = r.hidden;
    out["totalSize"] = number(r.total_size);
    out["fileCount"] = number(r.file_count);
    out["dirCount"] = number(r.dir_count);
    out["totalSizeTruncated"] = r.total_size_truncated;
    out["link"] = link_info_json(r.link);
    return out;
}

Json nav_attributes_json(NavAttributes const& a)
{
    Json out = Json::object();
    out["readonly"] = a.readonly;
    out["hidden"] = a.hidden;
    return out;
}

} // namespace qf::navigator
