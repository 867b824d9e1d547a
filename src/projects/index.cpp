/*
 * Loads, aligns, edits and saves the JSON index that holds the projects root, the active workspace
 * and the workspace order. A load runs in layers: load_projects_index takes the index lock,
 * load_projects_index_locked lets the legacy migration go first, and load_projects_index_file
 * parses the file, fits it to the current root and writes it back. The editing functions change
 * values in memory only, so a caller has to pass the result to save_projects_index for it to last.
 * Slugs are matched without regard to ASCII case.
 */
#include "projects/index.h"

#include "common/file_io.h"
#include "common/json_full.h"
#include "common/json_record.h"
#include "common/ordering.h"
#include "common/strict_json.h"
#include "common/text.h"
#include "platform/paths.h"
#include "platform/platform_adapter.h"
#include "projects/legacy.h"
#include "work_groups/paths.h"

#include <algorithm>
#include <map>

namespace fs = std::filesystem;

namespace qf::projects {

namespace {

std::string normalize_path(platform::PathRules const& rules, std::string_view path)
{
    return work_groups::normalize_path(rules, path);
}

std::string path_compare_key(platform::PathRules const& rules, std::string_view path)
{
    return work_groups::path_compare_key(rules, path);
}

Result<ActiveProjectRef> read_active_project_ref(Json const& value)
{
    using namespace json_record;
    auto record = QF_TRY(RecordView::open(value, "struct ActiveProjectRef", 2));
    ActiveProjectRef ref;
    ref.slug = QF_TRY(record.field(0, "slug", read_string));
    ref.path = QF_TRY(record.field(1, "path", read_string));
    return ref;
}

Result<ProjectsIndex> read_projects_index(Json const& value)
{
    using namespace json_record;
    auto record = QF_TRY(RecordView::open(value, "struct ProjectsIndex", 4, 3));
    ProjectsIndex index;
    index.schema_version = QF_TRY(record.field(0, "schemaVersion", read_u32));
    index.projects_root = QF_TRY(record.field(1, "projectsRoot", read_string));
    if (auto const* active = record.optional(2, "activeProject"))
        index.active_project = QF_TRY(read_active_project_ref(*active));
    if (auto const* order = record.optional(3, "workspaceOrder"))
        index.workspace_order = QF_TRY(read_string_list(*order));
    return index;
}

} // namespace

Json projects_index_json(ProjectsIndex const& index)
{
    Json out = Json::object();
    out["schemaVersion"] = index.schema_version;
    out["projectsRoot"] = index.projects_root;
    if (index.active_project) {
        Json active = Json::object();
        active["slug"] = index.active_project->slug;
        active["path"] = index.active_project->path;
        out["activeProject"] = std::move(active);
    } else {
        out["activeProject"] = nullptr;
    }
    // An empty order is left out of the file, and a missing field reads back as an empty order, so
    // the two states are the same.
    if (!index.workspace_order.empty())
        out["workspaceOrder"] = index.workspace_order;
    return out;
}

Result<void> save_projects_index(fs::path const& config_dir, ProjectsIndex const& index)
{
    std::error_code ec;
    // A directory that already exists is not an error here, so this also serves the ordinary save.
    fs::create_directories(config_dir, ec);
    if (ec)
        return Error { "Failed to create config directory: " + os_error_text(ec.value()) };
    auto text = dump_pretty(projects_index_json(index));
    if (auto written = replace_file(projects_index_path(config_dir), text, {}); !written)
        return Error { "Failed to write projects index: " + written.error().message };
    return {};
}

std::string projects_root_candidate(fs::path const& config_dir, std::string_view setting)
{
    // A setting of blanks counts as unset: "  /srv/p " gives "/srv/p", while "   " gives the
    // folder under config_dir.
    auto trimmed = std::string(trim_unicode_space(setting));
    if (!trimmed.empty())
        return trimmed;
    return (config_dir / "projects").string();
}

Result<ProjectsIndex> load_projects_index_file(
    platform::PathRules const& rules, fs::path const& config_dir, std::string_view setting)
{
    // The root is resolved before the file is touched, so a root that fails to resolve leaves the
    // index as it was.
    auto root = QF_TRY(resolve_projects_root(rules, projects_root_candidate(config_dir, setting)));
    auto path = projects_index_path(config_dir);
    std::error_code ec;
    (void)fs::status(path, ec);
    if (ec) {
        ProjectsIndex fresh;
        fresh.projects_root = root;
        QF_TRY_VOID(save_projects_index(config_dir, fresh));
        return fresh;
    }
    auto text = read_file_if_exists(path, "");
    if (!text)
        return Error { "Failed to read projects index: " + text.error().message };
    // An empty result means the file was gone by the time of the read, after the status check had
    // found it; that is reported as an error instead of starting a fresh index.
    if (!*text)
        return Error { "Failed to read projects index: " + os_error_text(ENOENT) };
    auto parsed = read_json_value(**text, { .messages = JsonMessages::Library });
    if (!parsed)
        return Error { "Failed to parse projects index JSON: " + parsed.error().message };
    auto read = read_projects_index(*parsed);
    if (!read)
        return Error { "Failed to parse projects index JSON: " + read.error().message };
    auto index = std::move(read).value();
    // The stored version has to read as a u32, but its value is not used further; the rewrite
    // below stamps 1.
    index.schema_version = 1;
    // The active workspace is checked only when the root has changed. It survives if its path lies
    // under the new root and its last component is its slug. With root "/data/ws", slug "alpha" at
    // "/data/ws/alpha" stays, while "/old/alpha" is dropped.
    if (path_compare_key(rules, index.projects_root) != path_compare_key(rules, root)
        && index.active_project) {
        auto prefix = ascii_lower(path_compare_key(rules, normalize_path(rules, root)));
        char const separator = platform::is_windows_form(prefix) ? '\\' : '/';
        // The closing separator keeps sibling folders apart: without it "/data/ws" would also be a
        // prefix of "/data/ws2/alpha". A root that already ends in one, such as "/", gets no
        // second.
        if (prefix.empty() || prefix.back() != separator)
            prefix += separator;
        auto const& active = *index.active_project;
        bool under_root = ascii_lower(path_compare_key(rules, active.path)).starts_with(prefix);
        auto last = work_groups::path_last_component(active.path);
        bool names_slug = !last.empty() && equals_ignore_ascii_case(last, active.slug);
        if (!under_root || !names_slug)
            index.active_project.reset();
    }
    index.projects_root = root;
    // The file is rewritten on each successful load, even when nothing in it changed.
    QF_TRY_VOID(save_projects_index(config_dir, index));
    return index;
}

Result<ProjectsIndex> load_projects_index_locked(
    platform::PathRules const& rules, fs::path const& config_dir, std::string_view setting)
{
    // The migration has to come first because it sets the active workspace in the index; if it
    // fails, the load fails with it.
    QF_TRY_VOID(migrate_legacy_projects(rules, config_dir, setting));
    return load_projects_index_file(rules, config_dir, setting);
}

Result<ProjectsIndex> load_projects_index(
    platform::PathRules const& rules, fs::path const& config_dir, std::string_view setting)
{
    return with_projects_index_lock(
        config_dir, [&] { return load_projects_index_locked(rules, config_dir, setting); });
}

// Returns a changed copy and leaves `index` alone. No slug clears the active workspace; an invalid
// slug is an error. Whether the workspace folder exists is not checked here.
Result<ProjectsIndex> set_active_project(
    platform::PathRules const& rules, ProjectsIndex const& index, std::optional<std::string> const& slug)
{
    ProjectsIndex out = index;
    out.schema_version = 1;
    if (!slug) {
        out.active_project.reset();
        return out;
    }
    auto valid = QF_TRY(validate_workspace_slug(*slug));
    out.active_project
        = ActiveProjectRef { valid, normalize_path(rules, (fs::path(index.projects_root) / valid).string()) };
    return out;
}

// An empty order means the user has set none, and it stays empty rather than starting with this
// slug. With {"A"}, adding "a" changes nothing, while adding "b" gives {"A", "b"}.
bool add_to_workspace_order(ProjectsIndex& index, std::string const& slug)
{
    auto& order = index.workspace_order;
    if (order.empty())
        return false;
    for (auto const& entry : order)
        if (equals_ignore_ascii_case(entry, slug))
            return false;
    order.push_back(slug);
    return true;
}

// Removing the last entry leaves the order empty, after which add_to_workspace_order adds nothing.
void remove_from_workspace_order(ProjectsIndex& index, std::string_view slug)
{
    std::erase_if(index.workspace_order,
        [&](std::string const& entry) { return equals_ignore_ascii_case(entry, slug); });
}

std::vector<Workspace> sort_workspaces_by_order(
    std::vector<Workspace> workspaces, std::vector<std::string> const& order)
{
    if (order.empty() || workspaces.size() < 2)
        return workspaces;
    // Maps the lowercased slug to its place. If a slug occurs twice, the later place wins: {"a",
    // "b", "A"} puts "a" at 2, behind "b".
    std::map<std::string, size_t> positions;
    for (size_t i = 0; i < order.size(); ++i)
        positions[ascii_lower(order[i])] = i;
    auto position = [&](Workspace const& w) -> std::optional<size_t> {
        auto it = positions.find(ascii_lower(w.project.slug));
        return it == positions.end() ? std::nullopt : std::optional<size_t>(it->second);
    };
    // Listed workspaces come first in their listed order, then the others by display name without
    // case, with the slug breaking ties. For order {"b", "a"}, the workspaces a, c, b come out as
    // b, a, c.
    std::stable_sort(workspaces.begin(), workspaces.end(), [&](Workspace const& a, Workspace const& b) {
        auto pa = position(a);
        auto pb = position(b);
        if (pa && pb)
            return *pa < *pb;
        if (pa || pb)
            return pa.has_value();
        if (cmp_ignore_ascii_case(a.project.display_name, b.project.display_name))
            return true;
        if (cmp_ignore_ascii_case(b.project.display_name, a.project.display_name))
            return false;
        return a.project.slug < b.project.slug;
    });
    return workspaces;
}

} // namespace qf::projects
