/*
 * Hands zip work to a separately loaded module: each call fetches the module, passes its arguments
 * on through the function table, or turns a load failure into its own kind of failure result. The
 * checks on entry names and link targets are plain text work done in the program itself, and the
 * module reaches them by symbol. They belong together, as the parts made from an entry's name tell
 * the link check how deep the link lies.
 */
#include "file_ops/archive.h"

#include "common/file_io.h"
#include "common/text.h"
#include "file_ops/paths.h"
#include "file_ops/result.h"
#include "file_ops/safe_io.h"
#include "file_ops/zip_module.h"
#include "platform/program_modules.h"

namespace qf::file_ops {

namespace {

// The functions of the program the zip module calls; naming them keeps them in every program that packs
// or unpacks, so loading the module never fails on a missing symbol.
[[gnu::used]] void const* const MODULE_NEEDS[] = {
    reinterpret_cast<void const*>(&is_valid_utf8),
    reinterpret_cast<void const*>(&final_name),
    reinterpret_cast<void const*>(&parent_path),
    reinterpret_cast<void const*>(&trim_unicode_space),
    reinterpret_cast<void const*>(&last_os_error),
    reinterpret_cast<void const*>(&exists_followed),
    reinterpret_cast<void const*>(&exists_unfollowed),
    reinterpret_cast<void const*>(&os_error),
    reinterpret_cast<void const*>(&join_path),
    reinterpret_cast<void const*>(&safe_entry_components),
    reinterpret_cast<void const*>(&link_target_stays_inside),
    reinterpret_cast<void const*>(&is_path_inside),
    reinterpret_cast<void const*>(&current_umask),
    reinterpret_cast<void const*>(&folder_names),
};

// The static keeps the outcome of the first call, error included, so a failed load is not tried
// again while the program runs.
Result<ZipModule const*> zip_module()
{
    static auto const module
        = platform::program_module<ZipModule>(ZIP_MODULE_FILE, "qf_zip_module_v1", "zip module");
    return module;
}

} // namespace

// Both slashes separate parts on every system, so "a\..\b" is refused just like "a/../b". Empty
// parts and "." are dropped: "a//./b/" gives "a" and "b". A ".." is refused even where it would
// stay inside.
std::optional<std::vector<std::string>> safe_entry_components(std::string const& name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\')
        return std::nullopt;
    std::vector<std::string> parts;
    std::string current;
    auto flush = [&]() -> bool {
        if (current == "..")
            return false;
        if (!current.empty() && current != ".")
            parts.push_back(current);
        current.clear();
        return true;
    };
    for (char c : name) {
        if (c == '/' || c == '\\') {
            if (!flush())
                return std::nullopt;
        } else {
            current.push_back(c);
        }
    }
    // The last part has no separator after it, so it is checked and stored here.
    if (!flush())
        return std::nullopt;
    // A drive prefix such as "C:" or "C:x.txt".
    if (name.size() >= 2 && name[1] == ':'
        && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        return std::nullopt;
    // A name such as "." leaves no parts and would mean the destination folder itself.
    if (parts.empty())
        return std::nullopt;
    return parts;
}

// Works on the text alone. For a link at a/b/link the walk starts at depth 3 - 1 = 2, so "../../x"
// passes and "../../../x" is refused. link_parts must hold at least the link's own name, or the
// walk would start below 0.
bool link_target_stays_inside(std::vector<std::string> const& link_parts, std::string_view target)
{
    // The system reads a target only up to a NUL, so the link made would differ from the text
    // checked.
    if (target.empty() || target.front() == '/' || target.find('\0') != std::string_view::npos)
        return false;
    // The link's own folder is where its target starts.
    return find_depth_after_walk(target, static_cast<long>(link_parts.size()) - 1).has_value();
}

ArchiveResult compress_zip(std::vector<std::string> const& paths, std::optional<std::string> const& dest_zip)
{
    auto module = zip_module();
    if (!module)
        return ArchiveResult { false, "Failed to create zip: " + module.error().message, std::nullopt };
    return (*module)->compress_zip(paths, dest_zip);
}

ArchiveResult extract_zip(std::string const& zip_path, std::optional<std::string> const& dest_dir)
{
    auto module = zip_module();
    if (!module)
        return ArchiveResult { false, "Failed to open zip: " + module.error().message, std::nullopt };
    return (*module)->extract_zip(zip_path, dest_dir);
}

ZipOpened open_zip_reader(std::string const& zip_path)
{
    auto module = zip_module();
    // A module that does not load counts as a failure to open, so the caller does not take the
    // archive for an invalid one.
    if (!module)
        return ZipOpened { nullptr, true, module.error().message };
    return (*module)->open_zip_reader(zip_path);
}

} // namespace qf::file_ops
