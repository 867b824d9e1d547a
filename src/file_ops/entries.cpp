#include "file_ops/entries.h"

#include "common/app_paths.h"
#include "common/file_io.h"
#include "common/text.h"
#include "file_ops/delete.h"
#include "file_ops/paths.h"
#include "file_ops/safe_io.h"
#include "platform/file_renames.h"
#include "platform/platform_adapter.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace qf::file_ops {

namespace {

void put_u16(std::string& out, unsigned value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void put_u32(std::string& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void set_u32(std::string& out, size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string templates_dir(platform::PathRules const& rules)
{
    auto found_home = home_dir();
    std::string home = found_home ? found_home->string() : std::string("/");
    char const* config = std::getenv("XDG_CONFIG_HOME");
    std::string config_dir = config && *config ? config : join_path(home, ".config");
    auto text = read_file_if_exists(join_path(config_dir, "user-dirs.dirs"));
    std::istringstream in(text && *text ? **text : std::string());
    std::string line;
    while (std::getline(in, line)) {
        static constexpr std::string_view key = "XDG_TEMPLATES_DIR=";
        if (!line.starts_with(key))
            continue;
        auto value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.starts_with("$HOME"))
            value = home + value.substr(5);
        // xdg-user-dirs turns a folder off by pointing it at the home folder itself.
        if (rules.normalize_path(value) == rules.normalize_path(home))
            return {};
        return value;
    }
    return join_path(home, "Templates");
}

} // namespace

FileOpResult rename_entry(platform::PathRules const& rules, std::string const& path,
    std::string const& new_name, bool replace, platform::RecycleBinAdapter* trash, bool permanent_replace)
{
    auto source = require_existing_path(path);
    if (!source)
        return failure_result(source.error().message);
    auto name = validate_file_name(new_name);
    if (!name)
        return failure_result(name.error().message);
    auto parent = parent_path(*source);
    if (!parent)
        return failure_result("Cannot rename a root path");
    auto target = join_path(*parent, *name);
    struct stat source_st, target_st;
    ::lstat(source->c_str(), &source_st);
    bool present = ::lstat(target.c_str(), &target_st) == 0;
    // The same entry under another spelling (a case-only change on a case-folding file system) is
    // decided by identity, so a different file that differs only in case is never overwritten.
    bool same_entry = present && source_st.st_dev == target_st.st_dev && source_st.st_ino == target_st.st_ino;
    if (present && !same_entry) {
        if (!replace)
            return failure_result("A file named '" + *name + "' already exists");
        if (is_dir_followed(target))
            return failure_result("A folder named '" + *name + "' already exists");
        // The old entry goes to the trash; where it cannot, only a caller that agreed to lose it replaces it.
        if (!permanent_replace && !(trash && trash->volume_supports_recycle_bin(target)))
            return failure_result(permanent_replace_refusal(*name));
        auto done = success_result({ rules.normalize_path(target) });
        // Swapped in one step, so the name never stands empty; the old entry then lies at the source's name
        // and goes to the trash from there, recorded under the name it had.
        if (platform::rename_exchange(*source, target)) {
            std::string kept;
            if (drop_replaced_entry(trash, *source, target,
                    permanent_replace ? WithoutTrash::Remove : WithoutTrash::KeepBeside, &kept))
                done.replaced.push_back(rules.normalize_path(target));
            else if (!kept.empty())
                done.kept_replaced.emplace_back(rules.normalize_path(target), rules.normalize_path(kept));
            return done;
        }
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return failure_result("Failed to rename: " + last_os_error());
        // No swap on this file system: the old entry goes to the trash first and comes back when the
        // rename then fails.
        bool trashed = trash && trash->delete_item_as(target, target);
        if (!trashed) {
            if (!permanent_replace)
                return failure_result(permanent_replace_refusal(*name));
            if (::rename(source->c_str(), target.c_str()) != 0)
                return failure_result("Failed to rename: " + last_os_error());
            return done;
        }
        bool renamed = platform::rename_noreplace(*source, target);
        if (!renamed && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
            && !exists_unfollowed(target))
            renamed = ::rename(source->c_str(), target.c_str()) == 0;
        if (!renamed) {
            auto failure = last_os_error();
            (void)trash->restore_to(target, target);
            return failure_result("Failed to rename: " + failure);
        }
        done.replaced.push_back(rules.normalize_path(target));
        return done;
    }
    if (same_entry) {
        if (::rename(source->c_str(), target.c_str()) != 0)
            return failure_result("Failed to rename: " + last_os_error());
    } else if (!platform::rename_noreplace(*source, target)) {
        if (errno == EEXIST)
            return failure_result("A file named '" + *name + "' already exists");
        return failure_result("Failed to rename: " + last_os_error());
    }
    return success_result({ rules.normalize_path(target) });
}

namespace {

// A new entry `name` in the existing folder `parent`, made by `make` (false with errno set when it fails,
// EEXIST when the name is taken): its path, or the failure to answer.
template<class Make>
FileOpResult create_entry(platform::PathRules const& rules, std::string const& parent,
    std::string const& name, char const* failure, Make make)
{
    auto folder = require_existing_dir(parent);
    if (!folder)
        return failure_result(folder.error().message);
    auto clean = validate_file_name(name);
    if (!clean)
        return failure_result(clean.error().message);
    auto target = join_path(*folder, *clean);
    if (!make(target)) {
        if (errno == EEXIST)
            return failure_result("A file named '" + *clean + "' already exists");
        return failure_result(failure + last_os_error());
    }
    return success_result({ rules.normalize_path(target) });
}

} // namespace

FileOpResult create_dir(platform::PathRules const& rules, std::string const& parent, std::string const& name)
{
    return create_entry(rules, parent, name,
        "Failed to create folder: ", [](auto const& target) { return ::mkdir(target.c_str(), 0777) == 0; });
}

FileOpResult create_file(platform::PathRules const& rules, std::string const& parent, std::string const& name)
{
    return create_entry(rules, parent, name, "Failed to create file: ", [](auto const& target) {
        // Exclusive: a file that appeared meanwhile is left as it is.
        int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0)
            return false;
        ::close(fd);
        return true;
    });
}

std::string build_shell_link(std::string const& target, std::string const& working_dir, bool target_is_dir)
{
    std::string out;
    // Header: size, the shell link class id, flags HasLinkInfo | HasWorkingDir | IsUnicode.
    put_u32(out, 0x4C);
    static unsigned char const clsid[16]
        = { 0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 };
    out.append(reinterpret_cast<char const*>(clsid), 16);
    put_u32(out, 0x02 | (working_dir.empty() ? 0 : 0x10) | 0x80);
    put_u32(out, target_is_dir ? 0x10 : 0x20);
    out.append(24, '\0'); // creation, access and write times
    put_u32(out, 0); // file size
    put_u32(out, 0); // icon index
    put_u32(out, 1); // SW_SHOWNORMAL
    out.append(12, '\0'); // hot key (2) and reserved fields (2, 4, 4): the header is 0x4C bytes
    // LinkInfo with a volume id and the local base path, narrow and wide.
    std::string ansi;
    for (unsigned char c : target)
        ansi.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    size_t start = out.size();
    out.append(0x24, '\0');
    std::string info_volume;
    put_u32(info_volume, 0x11);
    put_u32(info_volume, 3); // DRIVE_FIXED
    put_u32(info_volume, 0);
    put_u32(info_volume, 0x10);
    info_volume.push_back('\0');
    size_t volume_at = out.size() - start;
    out += info_volume;
    size_t base_at = out.size() - start;
    out += ansi;
    out.push_back('\0');
    size_t suffix_at = out.size() - start;
    out.push_back('\0');
    size_t base_wide_at = out.size() - start;
    append_utf16le(out, utf8_to_utf16(target));
    put_u16(out, 0);
    size_t suffix_wide_at = out.size() - start;
    put_u16(out, 0);
    set_u32(out, start, static_cast<std::uint32_t>(out.size() - start));
    set_u32(out, start + 4, 0x24);
    set_u32(out, start + 8, 1);
    set_u32(out, start + 12, static_cast<std::uint32_t>(volume_at));
    set_u32(out, start + 16, static_cast<std::uint32_t>(base_at));
    set_u32(out, start + 20, 0);
    set_u32(out, start + 24, static_cast<std::uint32_t>(suffix_at));
    set_u32(out, start + 28, static_cast<std::uint32_t>(base_wide_at));
    set_u32(out, start + 32, static_cast<std::uint32_t>(suffix_wide_at));
    if (!working_dir.empty()) {
        auto wide = utf8_to_utf16(working_dir);
        put_u16(out, static_cast<unsigned>(wide.size()));
        append_utf16le(out, wide);
    }
    put_u32(out, 0); // terminal block
    return out;
}

FileOpResult create_shortcuts(platform::PathRules const& rules, std::vector<std::string> const& sources,
    std::string const& dest_dir, ConflictPolicy policy, platform::RecycleBinAdapter* trash)
{
    // Every failure of this command carries only its class: no code, no parameters.
    auto folder = require_existing_dir(dest_dir);
    if (!folder)
        return failure_without_code(folder.error().message);
    std::vector<std::string> made, replaced;
    std::vector<std::pair<std::string, std::string>> kept;
    for (auto const& text : sources) {
        auto source = require_existing_path(text);
        if (!source)
            return failure_without_code(source.error().message);
        auto name = final_name(*source);
        if (!name || !is_valid_utf8(*name))
            return failure_without_code("Invalid source name: " + text);
        // A long source name is shortened so that the shortcut's name still fits.
        auto link_name = fit_name(*name, " - Shortcut", ".lnk");
        auto candidate = join_path(*folder, link_name);
        bool replace = false;
        if (exists_unfollowed(candidate)) {
            if (policy == ConflictPolicy::Skip)
                continue;
            if (policy == ConflictPolicy::Replace)
                replace = true;
            else
                candidate = next_free_path(*folder, link_name, *name, " - Shortcut - Copy", ".lnk");
        }
        auto bytes = build_shell_link(*source, parent_path(*source).value_or(""), is_dir_followed(*source));
        // Written under a staging name and committed by rename: exclusive for a new name, an atomic
        // replace for "replace".
        auto staged = staging_path_for(*folder, final_name(candidate).value_or(link_name));
        int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
            return failure_without_code("Failed to create shortcut: " + last_os_error());
        bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        auto write_error = last_os_error();
        ok = ::close(fd) == 0 && ok;
        if (!ok) {
            ::unlink(staged.c_str());
            return failure_without_code("Failed to create shortcut: " + write_error);
        }
        std::vector<ParkedEntry> pushed_out;
        if (auto committed = park_existing_destination(rules, staged, candidate, replace, &pushed_out);
            !committed)
            return failure_without_code(committed.error().message);
        // A replaced entry goes to the trash, as any entry a replace pushes out does; where the trash
        // does not take it, it stays beside its name (what held the name may be a file of the user's).
        for (auto const& old : pushed_out) {
            std::string kept_as;
            if (drop_replaced_entry(trash, old.parked_at, old.target, WithoutTrash::KeepBeside, &kept_as))
                replaced.push_back(rules.normalize_path(old.target));
            else if (!kept_as.empty())
                kept.emplace_back(rules.normalize_path(old.target), rules.normalize_path(kept_as));
        }
        made.push_back(rules.normalize_path(candidate));
    }
    auto done = success_result(std::move(made));
    done.replaced = std::move(replaced);
    done.kept_replaced = std::move(kept);
    return done;
}

std::vector<NewFileTemplate> new_file_templates(platform::PathRules const& rules)
{
    std::vector<NewFileTemplate> list;
    auto dir_path = templates_dir(rules);
    DIR* dir = dir_path.empty() ? nullptr : ::opendir(dir_path.c_str());
    if (dir) {
        std::vector<std::string> names;
        while (auto* entry = ::readdir(dir))
            names.emplace_back(entry->d_name);
        ::closedir(dir);
        std::sort(names.begin(), names.end());
        for (auto const& name : names) {
            if (list.size() >= 40)
                break;
            auto dot = name.rfind('.');
            if (dot == std::string::npos || dot == 0 || dot + 1 >= name.size())
                continue;
            if (!is_valid_utf8(name))
                continue;
            struct stat st;
            if (::stat(join_path(dir_path, name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            auto extension = ascii_lower(name.substr(dot + 1));
            if (std::any_of(
                    list.begin(), list.end(), [&](auto const& t) { return t.extension == extension; }))
                continue;
            list.push_back({ extension, name.substr(0, dot), "New " + extension + " file." + extension });
        }
    }
    if (list.empty())
        return { { "txt", "Text Document", "New Text Document.txt" } };
    std::stable_sort(list.begin(), list.end(),
        [](auto const& a, auto const& b) { return ascii_lower(a.label) < ascii_lower(b.label); });
    return list;
}

} // namespace qf::file_ops
