/*
 * Puts library skills into the skills folders of agents, as directory links or as marked copies,
 * and takes them out again. skills_deploy resolves the skill and the places, handles each agent on
 * its own, and then updates the deployment records. remove_skill_and_deployments uses those
 * records together with the agents' global folders to find what a deleted library skill left
 * behind. Ownership is decided on disk, by a link's target or a copy's marker, so folders the user
 * made are kept. search_project_skills only reads, listing the skills found in a workspace.
 */
#include "ai/skill_deploy.h"

#include "ai/agent_paths.h"
#include "ai/project_ai.h"
#include "ai/skill_deploy_records.h"
#include "ai/skills.h"
#include "ai/store.h"
#include "common/file_io.h"
#include "common/json_full.h"
#include "common/ordering.h"
#include "common/text.h"
#include "common/working_names.h"
#include "platform/platform_adapter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace qf::ai {

namespace fs = std::filesystem;

namespace {

// Follows links, so a link whose target is gone counts as absent, as does a path that can't be
// examined.
bool exists_followed(fs::path const& path)
{
    std::error_code ec;
    return fs::exists(path, ec) && !ec;
}

// Looks at the entry itself, so a link with a missing target is still a link here.
bool is_link(fs::path const& path)
{
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::symlink;
}

// The lookup passes through a link: a link to a folder that holds a marker answers true. Callers
// that treat links and copies differently must test is_link as well.
bool has_marker(fs::path const& path)
{
    std::error_code ec;
    return fs::is_regular_file(path / DEPLOY_MARKER_FILE, ec);
}

Result<void> remove_skill_link(fs::path const& path)
{
    std::error_code ec;
    if (fs::symlink_status(path, ec).type() == fs::file_type::not_found)
        return {};
    // remove() takes the directory entry itself: a link goes, its target stays; a folder only when empty.
    fs::remove(path, ec);
    if (ec)
        return Error { "Failed to remove skill junction: " + os_error_text(ec.value()) };
    return {};
}

std::string conflict(AiHost const& host, fs::path const& link)
{
    return "AI_DEPLOY_TARGET_CONFLICT: " + normalize_os_path(host.rules, link) + " already exists";
}

// nullopt: the agent has no folder in this scope.
Result<std::optional<SkillDeployment>> deploy_to_agent(AiHost const& host, std::string const& agent_id,
    LibrarySkill const& skill, fs::path const& dir, std::string const& scope, bool copy_mode)
{
    if (dir.empty())
        return std::optional<SkillDeployment> {};
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec)
        return Error { "Failed to ensure agent skills dir: " + os_error_text(ec.value()) };
    auto link = dir / path_from_utf8(skill.name);
    // Filled before anything is made, because a link found in place, a new link and a new copy all
    // answer the same record.
    SkillDeployment record { skill.name, agent_id, scope, normalize_os_path(host.rules, link), skill.path };
    auto library_folder = path_from_utf8(skill.path);
    bool replacing = false;
    if (exists_followed(link)) {
        if (copy_mode) {
            // Copy mode may replace an earlier copy or a link. A folder without a marker is the
            // user's and is a conflict.
            if (!has_marker(link) && !is_link(link))
                return Error { conflict(host, link) };
            replacing = true;
        } else {
            // Link mode replaces nothing: even a marked copy is a conflict, so going from copies
            // to links needs a removal first.
            if (!is_link(link))
                return Error { conflict(host, link) };
            auto target = fs::read_symlink(link, ec);
            if (ec)
                return Error { conflict(host, link) };
            // A relative target counts from the link's own folder: "../lib/foo" in /a/skills means
            // /a/skills/../lib/foo.
            auto resolved = target.is_absolute() ? target : link.parent_path() / target;
            // Either test is enough: the same path ignoring ASCII case, or a target whose last
            // part is the skill's name. A link to /old/lib/foo therefore counts as a deployment of
            // "foo" and is left as it is.
            bool same = ascii_lower(normalize_os_path(host.rules, resolved))
                    == ascii_lower(normalize_os_path(host.rules, library_folder))
                || equals_ignore_ascii_case(qf::to_valid_utf8(resolved.filename().string()), skill.name);
            if (!same)
                return Error { conflict(host, link) };
            return std::optional<SkillDeployment> { record };
        }
    }
    if (!copy_mode) {
        if (fs::symlink_status(link, ec).type() != fs::file_type::not_found && !is_link(link))
            return Error { "AI_DEPLOY_TARGET_CONFLICT" };
        // The link gets the resolved path where there is one, otherwise the library path as given.
        // remove_skill_and_deployments compares links against both forms, so a change here has to
        // be matched there.
        auto target = fs::canonical(library_folder, ec);
        if (ec)
            target = library_folder;
        fs::create_directory_symlink(target, link, ec);
        if (ec)
            return Error { "Failed to create skill junction: " + os_error_text(ec.value()) };
        return std::optional<SkillDeployment> { record };
    }
    // The copy and its marker are made under a working name beside the link and renamed into place whole:
    // a kill leaves either no copy, the earlier one, or the new one with its marker, never a part.
    auto staging = owned_working_path(dir, skill.name);
    // Clears the working folder and answers the original error; a failure of the cleanup itself is
    // ignored.
    auto discard = [&](Error error) -> Result<std::optional<SkillDeployment>> {
        fs::remove_all(staging, ec);
        return error;
    };
    if (auto copied = copy_skill_folder(library_folder, staging,
            { fs::copy_options::overwrite_existing, "Failed to create skill dest: " });
        !copied)
        return discard(copied.error());
    if (auto marker = write_file_atomic(staging / DEPLOY_MARKER_FILE, deploy_marker_text(skill.name));
        !marker)
        return discard(Error { "Failed to write deploy marker: " + marker.error().message });
    // The earlier deployment goes only once the new copy and its marker are complete, so a failed
    // copy leaves it in place.
    if (replacing) {
        if (auto removed = remove_deployed_skill(host, link); !removed)
            return discard(removed.error());
    }
    // Fails instead of overwriting if something has appeared under the skill's name in the
    // meantime.
    if (int failed = rename_no_replace(staging, link); failed != 0)
        return discard(Error { "Failed to create skill dest: " + os_error_text(failed) });
    return std::optional<SkillDeployment> { record };
}

Result<LibrarySkill> resolve_deploy_skill(
    AiHost const& host, fs::path const& config_dir, std::string_view root, std::string_view name)
{
    auto wanted = QF_TRY(validate_skill_name(name));
    auto listing = QF_TRY(resolve_skills_library(host, config_dir, root));
    // Matches the validated name exactly against the library's listing, so only a skill that is in
    // the library now can be deployed or taken out by skills_deploy.
    for (auto const& s : listing.skills)
        if (s.name == wanted)
            return s;
    return Error { "AI_SKILL_UNKNOWN" };
}

} // namespace

Json skill_deploy_result_json(SkillDeployResult const& result)
{
    Json deployments = Json::array();
    for (auto const& d : result.deployments) {
        Json one = Json::object();
        one["skillName"] = d.skill_name;
        one["agentId"] = d.agent_id;
        one["scope"] = d.scope;
        // Holds the place in the agent's folder for copies as well as links; targetPath is the
        // library's folder in both cases.
        one["junctionPath"] = d.junction_path;
        one["targetPath"] = d.target_path;
        deployments.push_back(std::move(one));
    }
    Json out = Json::object();
    out["skillName"] = result.skill_name;
    out["deployments"] = std::move(deployments);
    out["skipped"] = result.skipped;
    return out;
}

Json project_skill_matches_json(std::vector<ProjectSkillMatch> const& matches)
{
    Json list = Json::array();
    for (auto const& m : matches)
        list.push_back(Json { { "name", m.name }, { "path", m.path } });
    return list;
}

std::string deploy_marker_text(std::string_view skill_name)
{
    std::string name(skill_name);
    // The name goes between quotes without escaping, so quotes are taken out: a"b is written as
    // ab. marker_names_skill strips them the same way before comparing; the two must stay alike.
    std::erase(name, '"');
    return "{\n  \"managedBy\": \"qfd\",\n  \"skillName\": \"" + name + "\",\n  \"mode\": \"copy\"\n}\n";
}

Result<void> remove_deployed_skill(AiHost const& host, fs::path const& path)
{
    std::error_code ec;
    // Nothing there counts as done. The test follows links, so a link with a missing target also
    // ends here and stays.
    if (!exists_followed(path))
        return {};
    if (has_marker(path)) {
        // has_marker sees through links, so this test is needed to keep the removal from reaching
        // the folder behind the link.
        if (is_link(path)) {
            fs::remove(path, ec); // the link, not what it points at
        } else {
            // Renamed away whole first, so a kill during the deletion never leaves a part without its
            // marker under the skill's name; the working name is cleared later.
            auto parent = path.parent_path().empty() ? fs::path(".") : path.parent_path();
            auto doomed = owned_working_path(parent, "old-" + path.filename().string());
            // The working name lies in the same parent folder, so the rename stays a single step
            // and doesn't turn into a copy.
            if (::rename(path.c_str(), doomed.c_str()) != 0)
                ec = std::error_code(errno, std::generic_category());
            else
                fs::remove_all(doomed, ec);
        }
        // An entry that vanished in the meantime is what the caller wanted, so it is no error.
        if (ec && ec != std::errc::no_such_file_or_directory)
            return Error { "Failed to remove deployed skill: " + os_error_text(ec.value()) };
        return {};
    }
    if (is_link(path))
        return remove_skill_link(path);
    // Without a marker, an empty folder or a single file still goes. A folder with content can't
    // be removed this way and becomes the conflict below.
    if (remove_skill_link(path))
        return {};
    return Error { "AI_DEPLOY_TARGET_CONFLICT: " + normalize_os_path(host.rules, path)
        + " is not an QFD-managed skill deploy" };
}

Result<SkillDeployResult> skills_deploy(AiHost const& host, fs::path const& config_dir,
    AiConfigDocument const& document, std::string_view skill_name,
    std::optional<std::string> const& project_workspace, bool remove)
{
    auto skill = QF_TRY(resolve_deploy_skill(host, config_dir, document.skills_library_root, skill_name));
    // Yields one entry per agent considered, with its folder or the reason to skip it. The two
    // member pointers choose the project or the global folder.
    auto places = QF_TRY(deploy_places(host, document.agent_targets, project_workspace, remove,
        { .project_place = &AgentTarget::project_skills_dir,
            .global_place = &AgentTarget::global_skills_dir,
            .place_name = "skills dir",
            .none_enabled = "AI_DEPLOY_NO_ENABLED",
            .workspace_invalid = "AI_DEPLOY_PROJECT_REQUIRED" }));
    bool copy_mode = normalize_skill_deploy_mode(document.skill_deploy_mode) == "copy";
    SkillDeployResult result;
    result.skill_name = skill.name;
    std::string const scope = project_workspace ? "project" : "global";
    // Tells the scopes apart in messages: agent "x" gives "x@project: ..." for a workspace and "x:
    // ..." otherwise.
    std::string const separator = project_workspace ? "@project: " : ": ";
    for (auto const& [t, dir, skip] : places) {
        if (!skip.empty()) {
            // Skip reasons are reported for a deployment only; a removal passes over these agents
            // silently.
            if (!remove)
                result.skipped.push_back(skip);
            continue;
        }
        if (remove) {
            auto link = dir / path_from_utf8(skill.name);
            // An agent that doesn't have the skill is neither a removal nor a skip, so it appears
            // in no list.
            if (!exists_followed(link))
                continue;
            auto removed = remove_deployed_skill(host, link);
            if (removed)
                result.deployments.push_back(
                    { skill.name, t.id, scope, normalize_os_path(host.rules, link), skill.path });
            else
                result.skipped.push_back(t.id + separator + removed.error().message);
            continue;
        }
        auto deployed = deploy_to_agent(host, t.id, skill, dir, scope, copy_mode);
        // A failure becomes a skip message and the loop goes on, so the call can succeed with some
        // agents, or all of them, skipped. An empty optional adds nothing to either list.
        if (!deployed)
            result.skipped.push_back(t.id + separator + deployed.error().message);
        else if (*deployed)
            result.deployments.push_back(std::move(**deployed));
    }
    // What was made (or found made) is remembered, so a removal from the library can find it again; a
    // failure to remember is said on stderr and never undoes the deployment.
    std::vector<SkillDeployRecord> made;
    std::vector<std::string> gone;
    // Records are dropped by path. Only removals that succeeded are in the list, so a refused one
    // stays remembered.
    for (auto const& d : result.deployments) {
        if (remove)
            gone.push_back(d.junction_path);
        else
            made.push_back(
                { d.skill_name, d.agent_id, d.scope, d.junction_path, copy_mode ? "copy" : "junction" });
    }
    if (auto kept = update_skill_deploy_records(config_dir, made, gone); !kept)
        std::fprintf(stderr, "skill deployments not recorded: %s\n", kept.error().message.c_str());
    return result;
}

namespace {

// A marker written by deployment for this very skill (its own words, as deploy_marker_text writes them).
bool marker_names_skill(fs::path const& folder, std::string_view skill_name)
{
    std::error_code ec;
    // The link test comes first because is_directory follows links; only a real folder can be a
    // copy.
    if (fs::is_symlink(folder, ec) || !fs::is_directory(folder, ec) || !has_marker(folder))
        return false;
    auto text = read_file_if_exists(folder / DEPLOY_MARKER_FILE);
    // Both an unreadable marker and a missing one mean that the folder isn't known to be a
    // deployment.
    if (!text || !*text)
        return false;
    auto marker = parse_json(**text);
    std::string name(skill_name);
    std::erase(name, '"');
    return marker && marker->is_object() && marker->value("managedBy", "") == "qfd"
        && marker->value("skillName", "") == name;
}

// A link whose target, read without following it, is the library's folder of the skill.
bool links_into(fs::path const& link, std::vector<fs::path> const& library_folders)
{
    std::error_code ec;
    auto target = fs::read_symlink(link, ec);
    if (ec)
        return false;
    // Normalised as text, without touching the disk, because the library folder is already deleted
    // when this runs. A link in /w/skills to "../lib/foo" becomes /w/lib/foo. The comparison is
    // exact, including case.
    auto resolved = (target.is_absolute() ? target : link.parent_path() / target).lexically_normal();
    return std::find(library_folders.begin(), library_folders.end(), resolved) != library_folders.end();
}

} // namespace

Result<SkillRemoval> remove_skill_and_deployments(
    AiHost const& host, fs::path const& config_dir, AiConfigDocument const& document, std::string_view name)
{
    auto skill_name = QF_TRY(validate_skill_name(name));
    auto folder
        = skills_library_root(host, config_dir, document.skills_library_root) / path_from_utf8(skill_name);
    // The forms a deployment's link names the folder by, taken while it still exists.
    std::vector<fs::path> library_folders { folder.lexically_normal() };
    std::error_code ec;
    if (auto canonical = fs::canonical(folder, ec); !ec)
        library_folders.push_back(canonical.lexically_normal());
    SkillRemoval removal;
    // The library goes first: if this fails, the function returns with each deployment still in
    // place.
    removal.listing
        = QF_TRY(remove_library_skill(host, config_dir, document.skills_library_root, skill_name));

    // Where deployment put the skill: what it recorded (both scopes), and each agent's global skills
    // folder, which also covers deployments made before anything was recorded.
    struct Place {
        std::string agent_id;
        std::string scope;
        std::string path;
    };
    std::vector<Place> places;
    auto records = load_skill_deploy_records(config_dir);
    if (!records)
        std::fprintf(stderr, "skill deployments not read: %s\n", records.error().message.c_str());
    std::vector<std::string> recorded_paths;
    // Unreadable records count as none, so the removal goes on with the global folders alone and
    // project deployments aren't found.
    for (auto const& r : records ? *records : std::vector<SkillDeployRecord> {}) {
        if (r.skill_name != skill_name)
            continue;
        places.push_back({ r.agent_id, r.scope, r.path });
        recorded_paths.push_back(r.path);
    }
    // Goes through all agents, enabled or not, because a skill may have been deployed before an
    // agent was switched off.
    for (auto const& t : document.agent_targets) {
        auto dir = expand_agent_path(host, t.global_skills_dir);
        if (!dir.empty())
            places.push_back(
                { t.id, "global", normalize_os_path(host.rules, dir / path_from_utf8(skill_name)) });
    }
    std::vector<std::string> seen;
    for (auto const& place : places) {
        // The same path can come from a record and from an agent's folder, or from two agents
        // sharing one. The first wins, and recorded places were added first.
        if (std::find(seen.begin(), seen.end(), place.path) != seen.end())
            continue;
        seen.push_back(place.path);
        auto path = path_from_utf8(place.path);
        // Must not follow links: the library folder is gone by now, so the links into it point at
        // nothing and would look absent.
        auto kind = fs::symlink_status(path, ec).type();
        if (kind == fs::file_type::not_found)
            continue;
        auto separator = place.scope == "project" ? "@project: " : ": ";
        // Starts as the conflict and is replaced only when the ownership test below succeeds, so
        // an unrecognised entry is reported and kept.
        Result<void> removed
            = Error { "AI_DEPLOY_TARGET_CONFLICT: " + place.path + " is not an QFD-managed skill deploy" };
        // Only a link into the library folder, or a copy whose marker names this skill, was made by
        // deployment; any other folder of the same name is the user's own and stays.
        if (kind == fs::file_type::symlink ? links_into(path, library_folders)
                                           : marker_names_skill(path, skill_name))
            removed = kind == fs::file_type::symlink ? remove_skill_link(path)
                                                     : remove_deployed_skill(host, path);
        if (removed)
            removal.removed.push_back({ skill_name, place.agent_id, place.scope, place.path,
                normalize_os_path(host.rules, folder) });
        else
            removal.skipped.push_back(place.agent_id + separator + removed.error().message);
    }
    // The skill is gone from the library: nothing of it needs remembering.
    if (auto forgotten = update_skill_deploy_records(config_dir, {}, recorded_paths); !forgotten)
        std::fprintf(stderr, "skill deployments not updated: %s\n", forgotten.error().message.c_str());
    return removal;
}

Result<std::vector<ProjectSkillMatch>> search_project_skills(
    AiHost const& host, AiConfigDocument const& document, std::string_view workspace)
{
    std::string trimmed(qf::trim_unicode_space(workspace));
    std::error_code ec;
    if (trimmed.empty() || !fs::is_directory(path_from_utf8(trimmed), ec))
        return Error { "AI_DEPLOY_PROJECT_REQUIRED" };
    auto agents = QF_TRY(enabled_agents_for_project(document.agent_targets, workspace));
    // The workspace itself is searched first, then each enabled agent's folder that exists; agents
    // sharing a folder add it once.
    std::vector<fs::path> roots { path_from_utf8(trimmed) };
    for (auto const& a : agents) {
        auto relative = qf::trim_unicode_space(a.project_skills_dir);
        if (relative.empty())
            continue;
        auto folder = join_workspace_path(trimmed, relative);
        if (fs::is_directory(folder, ec) && std::find(roots.begin(), roots.end(), folder) == roots.end())
            roots.push_back(folder);
    }
    std::vector<ProjectSkillMatch> matches;
    for (auto const& folder : roots) {
        fs::directory_iterator it(folder, ec);
        // A folder that can't be opened contributes no entries and doesn't fail the search.
        if (!ec) {
            for (; it != fs::directory_iterator(); it.increment(ec)) {
                if (ec)
                    break;
                auto const& entry = it->path();
                // Both tests follow links, so linked deployments are found as well as copies and
                // hand-made skills. Only direct children are looked at.
                if (fs::is_directory(entry, ec) && fs::is_regular_file(entry / "SKILL.md", ec))
                    matches.push_back({ qf::to_valid_utf8(entry.filename().string()),
                        normalize_os_path(host.rules, entry) });
            }
        }
        ec.clear();
        auto last = folder.filename().string();
        auto text = normalize_os_path(host.rules, folder);
        // The folder may be a skill itself. The path check avoids a repeat: with "skills" as an
        // agent's folder in /w, the scan of /w has already listed /w/skills if it holds a
        // SKILL.md.
        if (fs::is_regular_file(folder / "SKILL.md", ec) && is_valid_utf8(last)
            && std::none_of(matches.begin(), matches.end(), [&](auto const& m) { return m.path == text; }))
            matches.push_back({ last, text });
    }
    // Being stable, the sort keeps the search order among equal names, so the workspace's own
    // match precedes one from an agent's folder.
    std::stable_sort(matches.begin(), matches.end(),
        cmp_name_ignore_ascii_case([](ProjectSkillMatch const& m) -> std::string_view { return m.name; }));
    matches.erase(std::unique(matches.begin(), matches.end(),
                      [](auto const& a, auto const& b) { return a.path == b.path; }),
        matches.end());
    return matches;
}

Result<SkillDeployResult> skills_deploy(AiHost const& host, std::string_view skill_name,
    std::optional<std::string> const& project_workspace, bool remove)
{
    // Resolved once and passed on, so that the document, the library lookup and the deployment
    // records use the same configuration folder.
    auto config = QF_TRY(resolve_app_config_dir());
    auto document = QF_TRY(load_ai_config(host, config));
    return skills_deploy(host, config, document, skill_name, project_workspace, remove);
}

Result<std::vector<ProjectSkillMatch>> search_project_skills(AiHost const& host, std::string_view workspace)
{
    auto document = QF_TRY(load_ai_config(host));
    return search_project_skills(host, document, workspace);
}

Result<SkillRemoval> remove_skill_and_deployments(AiHost const& host, std::string_view name)
{
    auto config = QF_TRY(resolve_app_config_dir());
    auto document = QF_TRY(load_ai_config(host, config));
    return remove_skill_and_deployments(host, config, document, name);
}

} // namespace qf::ai
