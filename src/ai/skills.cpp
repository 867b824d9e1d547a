/*
 * Manages a library folder whose direct subfolders are skills, recognised by a regular SKILL.md
 * inside. Each operation first works out the library root from the configured text, and the root
 * is created on demand before it is listed or imported into. Import and removal use a working name
 * beside the skill plus a rename, so the listing, which skips working names, sees a skill whole or
 * not at all. Both then return a fresh listing. The overloads without a configuration folder look
 * it up, load the stored settings and pass the root on.
 */
#include "ai/skills.h"

#include "ai/agent_paths.h"
#include "ai/config.h"
#include "ai/store.h"
#include "common/json_full.h"
#include "common/ordering.h"
#include "common/text.h"
#include "common/working_names.h"
#include "ipc/answers.h"
#include "platform/platform_adapter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace qf::ai {

namespace fs = std::filesystem;

namespace {

// Text for display and JSON: bytes that are not valid UTF-8 are replaced first, so the result may
// not lead back to the same folder. File operations should keep using the fs::path.
std::string path_text(AiHost const& host, fs::path const& path)
{
    return host.rules.normalize_path(qf::to_valid_utf8(path_to_utf8(path)));
}

// Creation time in milliseconds, or 0 when the call fails, the file system does not report a birth
// time, or the time lies before 1970. For example, 1700 s and 250000000 ns give 1700250.
std::uint64_t birth_millis(fs::path const& path)
{
    struct statx st { };
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &st) != 0 || !(st.stx_mask & STATX_BTIME))
        return 0;
    if (st.stx_btime.tv_sec < 0)
        return 0;
    return static_cast<std::uint64_t>(st.stx_btime.tv_sec) * 1000 + st.stx_btime.tv_nsec / 1000000;
}

Result<void> ensure_root(fs::path const& root)
{
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec)
        return Error { "Failed to create skills library: " + os_error_text(ec.value()) };
    return {};
}

// Looks at the entry itself without following it, so a link to a folder is not a plain folder; an
// entry that cannot be examined is not one either.
bool is_plain_folder(fs::path const& path)
{
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

} // namespace

Json library_skill_json(LibrarySkill const& s)
{
    Json out = Json::object();
    out["name"] = s.name;
    out["path"] = s.path;
    out["manifestPath"] = s.manifest_path;
    out["importedAt"] = s.imported_at;
    return out;
}

Json skills_library_listing_json(SkillsLibraryListing const& listing)
{
    Json out = Json::object();
    out["root"] = listing.root;
    out["skills"] = ipc::list_json(listing.skills, library_skill_json);
    return out;
}

fs::path skills_library_root(AiHost const& host, fs::path const& config_dir, std::string_view configured)
{
    auto trimmed = qf::trim_unicode_space(configured);
    if (!trimmed.empty())
        return expand_agent_path(host, trimmed);
    return config_dir / ".agents" / "skills";
}

// Has a side effect on disk: the root folder is created if missing, so even asking for the listing
// of a new library can fail with a creation error.
Result<SkillsLibraryListing> resolve_skills_library(
    AiHost const& host, fs::path const& config_dir, std::string_view configured)
{
    auto root = skills_library_root(host, config_dir, configured);
    QF_TRY_VOID(ensure_root(root));
    SkillsLibraryListing listing;
    listing.root = path_text(host, root);
    listing.skills = QF_TRY(list_skill_dirs(host, root));
    return listing;
}

Result<std::vector<LibrarySkill>> list_skill_dirs(AiHost const& host, fs::path const& root)
{
    QF_TRY_VOID(ensure_root(root));
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    if (ec)
        return Error { "Failed to list skills library: " + os_error_text(ec.value()) };
    std::vector<LibrarySkill> skills;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return Error { "Failed to read skills entry: " + os_error_text(ec.value()) };
        auto const& path = it->path();
        if (!is_plain_folder(path))
            continue; // files, links and anything else are no skills
        if (path.filename().string().starts_with(STAGING_PREFIX))
            continue; // an import or removal in progress, or one a kill cut short
        auto manifest = require_skill_manifest(path);
        if (!manifest)
            continue;
        skills.push_back({ qf::to_valid_utf8(path.filename().string()), path_text(host, path),
            path_text(host, *manifest), birth_millis(path) });
    }
    // A failed step turns the iterator into the end iterator, so the loop ends without running its
    // own check. Without this test a listing cut short would look complete.
    if (ec)
        return Error { "Failed to read skills entry: " + os_error_text(ec.value()) };
    // The stable sort keeps names that differ just in ASCII case, such as "Lint" and "lint", in
    // the order the directory gave them.
    std::stable_sort(skills.begin(), skills.end(),
        cmp_name_ignore_ascii_case([](LibrarySkill const& s) -> std::string_view { return s.name; }));
    return skills;
}

// Callers append the result to the library root, so refusing separators and the dot names keeps
// the path a direct child of that root. " my skill " becomes "my skill", while "a/b" is refused.
Result<std::string> validate_skill_name(std::string_view name)
{
    std::string trimmed(qf::trim_unicode_space(name));
    if (trimmed.empty() || trimmed == "." || trimmed == ".."
        || trimmed.find_first_of("/\\:*?\"<>|") != std::string::npos)
        return Error { "AI_SKILL_NAME_INVALID" };
    return trimmed;
}

Result<fs::path> require_skill_manifest(fs::path const& folder)
{
    auto manifest = folder / "SKILL.md";
    std::error_code ec;
    if (!fs::is_regular_file(manifest, ec))
        return Error { "AI_SKILL_MANIFEST_MISSING" };
    return manifest;
}

// Recurses into subfolders with the same mode. With the default copy_options::none an existing
// destination file is an error. A failure leaves what was already copied in place, so cleaning up
// is the caller's job, as import_skill does with its staging folder.
Result<void> copy_skill_folder(fs::path const& source, fs::path const& dest, SkillCopyMode const& mode)
{
    std::error_code ec;
    fs::create_directories(dest, ec);
    if (ec)
        return Error { mode.create_failed + os_error_text(ec.value()) };
    fs::directory_iterator it(source, ec);
    if (ec)
        return Error { "Failed to read skill source: " + os_error_text(ec.value()) };
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return Error { "Failed to read skill entry: " + os_error_text(ec.value()) };
        // The status of the entry itself is taken, so a link is seen as a link here and not as the
        // file or folder it points to.
        auto status = it->symlink_status(ec);
        if (ec)
            return Error { "Failed to read skill entry: " + os_error_text(ec.value()) };
        auto target = dest / it->path().filename();
        if (status.type() == fs::file_type::symlink)
            continue;
        if (status.type() == fs::file_type::directory) {
            QF_TRY_VOID(copy_skill_folder(it->path(), target, mode));
            continue;
        }
        if (status.type() != fs::file_type::regular)
            continue; // sockets, pipes and devices are no skill content
        fs::copy_file(it->path(), target, mode.files, ec);
        if (ec)
            return Error { "Failed to copy skill file: " + os_error_text(ec.value()) };
    }
    // A read error while stepping ends the loop; it must not pass for a complete copy.
    if (ec)
        return Error { "Failed to read skill entry: " + os_error_text(ec.value()) };
    return {};
}

Result<ImportedSkill> import_skill(AiHost const& host, fs::path const& config_dir,
    std::string_view configured, std::string_view source_path, std::optional<std::string> const& name)
{
    auto source = path_from_utf8(qf::trim_unicode_space(source_path));
    std::error_code ec;
    if (source.empty() || !fs::is_directory(source, ec))
        return Error { "AI_SKILL_SOURCE_INVALID" };
    QF_TRY_VOID(require_skill_manifest(source));
    std::string folder_name;
    if (name) {
        folder_name = *name;
    } else {
        // The name comes from the last part of the source path. Trailing slashes go first because
        // filename() is empty for "/tmp/lint/", which should give "lint". A last part of ".." or
        // one that is not valid UTF-8 becomes an empty name, which validate_skill_name then
        // refuses.
        auto text = path_to_utf8(source);
        while (text.size() > 1 && text.back() == '/')
            text.pop_back();
        auto last = fs::path(text).filename().string();
        folder_name = (last == ".." || !is_valid_utf8(last)) ? std::string() : last;
    }
    auto skill_name = QF_TRY(validate_skill_name(folder_name));
    auto root = skills_library_root(host, config_dir, configured);
    QF_TRY_VOID(ensure_root(root));
    auto dest = root / path_from_utf8(skill_name);
    // symlink_status makes a dangling link count as taken too. This early test spares a needless
    // copy; the rename below settles the matter if the name gets taken meanwhile.
    if (fs::symlink_status(dest, ec).type() != fs::file_type::not_found)
        return Error { "AI_SKILL_EXISTS" };
    // Copied under a working name and renamed into place whole: a failed or killed import never leaves a
    // part of the skill under its name, which would also block the next try.
    auto staging = owned_working_path(root, skill_name);
    auto discard = [&](Error error) -> Result<ImportedSkill> {
        fs::remove_all(staging, ec);
        return error;
    };
    if (auto copied = copy_skill_folder(source, staging); !copied)
        return discard(copied.error());
    // Checked again on the copy because links are skipped: a source whose SKILL.md is a link
    // passes the first check, yet its copy has no manifest.
    if (auto copied_manifest = require_skill_manifest(staging); !copied_manifest)
        return discard(copied_manifest.error());
    // The rename must not replace anything, so a skill that appeared under this name during the
    // copy survives and the caller gets the same "AI_SKILL_EXISTS" as from the early test.
    if (int failed = rename_no_replace(staging, dest); failed != 0)
        return discard(failed == EEXIST || failed == ENOTEMPTY
                ? Error { "AI_SKILL_EXISTS" }
                : Error { "Failed to create skill dest: " + os_error_text(failed) });
    auto manifest = QF_TRY(require_skill_manifest(dest));
    ImportedSkill result;
    // The time reported here is the moment the import finished, while the listing uses the
    // folder's birth time, so the two values for one skill can differ.
    result.skill = { skill_name, path_text(host, dest), path_text(host, manifest), now_unix_millis() };
    result.listing = QF_TRY(resolve_skills_library(host, config_dir, configured));
    return result;
}

Result<SkillsLibraryListing> remove_library_skill(
    AiHost const& host, fs::path const& config_dir, std::string_view configured, std::string_view name)
{
    auto skill_name = QF_TRY(validate_skill_name(name));
    auto folder = skills_library_root(host, config_dir, configured) / path_from_utf8(skill_name);
    std::error_code ec;
    // This test follows links, so a link to a skill folder can be removed as well, while a
    // dangling link gives "AI_SKILL_UNKNOWN". The manifest check after it keeps a folder that is
    // not a skill from being deleted.
    if (!fs::is_directory(folder, ec))
        return Error { "AI_SKILL_UNKNOWN" };
    QF_TRY_VOID(require_skill_manifest(folder));
    if (fs::is_symlink(folder, ec)) {
        // A link in the library is taken out as a link; nothing is deleted through it.
        fs::remove(folder, ec);
    } else {
        // Renamed away whole first, so a kill during the deletion never leaves part of the skill listed.
        auto doomed = owned_working_path(folder.parent_path(), "old-" + skill_name);
        if (::rename(folder.c_str(), doomed.c_str()) != 0)
            ec = std::error_code(errno, std::generic_category());
        else
            fs::remove_all(doomed, ec);
    }
    // An entry that is already gone counts as removed; other errors from the rename or the
    // deletion are reported.
    if (ec && ec != std::errc::no_such_file_or_directory)
        return Error { "Failed to remove skill: " + os_error_text(ec.value()) };
    return resolve_skills_library(host, config_dir, configured);
}

Result<std::string> skills_root_setting(AiHost const& host, std::optional<std::string> const& root)
{
    if (!root)
        return std::string();
    std::string trimmed(qf::trim_unicode_space(*root));
    if (trimmed.empty())
        return std::string();
    std::error_code ec;
    auto path = path_from_utf8(trimmed);
    // A path that does not exist yet is accepted, because ensure_root creates the folder when the
    // library is resolved.
    if (fs::exists(path, ec) && !fs::is_directory(path, ec))
        return Error { "AI_SKILL_ROOT_INVALID" };
    return host.rules.normalize_path(trimmed);
}

Result<SkillsLibraryListing> resolve_skills_library(AiHost const& host)
{
    auto config = QF_TRY(resolve_app_config_dir());
    auto document = QF_TRY(load_ai_config(host, config));
    return resolve_skills_library(host, config, document.skills_library_root);
}

Result<SkillsLibraryListing> set_skills_library_root(
    AiHost const& host, std::optional<std::string> const& root)
{
    auto config = QF_TRY(resolve_app_config_dir());
    auto changed = change_ai_config_yielding<SkillsLibraryListing>(
        host, config, [&](AiConfigDocument& d) -> Result<SkillsLibraryListing> {
            // The new root is validated and then resolved within the same change, so the returned
            // listing belongs to the root just set, and a folder that cannot be created or listed
            // yields an error instead of a listing.
            d.skills_library_root = QF_TRY(skills_root_setting(host, root));
            return resolve_skills_library(host, config, d.skills_library_root);
        });
    if (!changed)
        return std::move(changed).error();
    return std::move(changed->second);
}

Result<ImportedSkill> import_skill(
    AiHost const& host, std::string_view source_path, std::optional<std::string> const& name)
{
    auto config = QF_TRY(resolve_app_config_dir());
    auto document = QF_TRY(load_ai_config(host, config));
    return import_skill(host, config, document.skills_library_root, source_path, name);
}

} // namespace qf::ai
