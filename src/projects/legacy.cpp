/*
 * Turns the projects of an older projects.json into workspaces, once. The text is parsed into a
 * UserProjects document, by a strict reader with a lenient fallback, and each project then becomes
 * a workspace folder with its metadata, context notes and linked folders. A progress file beside
 * the document records which projects have a workspace and which are finished, so a run that
 * stopped on an error can resume without creating them twice. At the end the active workspace goes
 * into the index and the old file is renamed, which is what keeps later calls from migrating
 * again.
 */
#include "projects/legacy.h"

#include "common/file_io.h"
#include "common/json_full.h"
#include "common/json_record.h"
#include "common/strict_json.h"
#include "common/text.h"
#include "projects/index.h"
#include "projects/work_group_binding.h"
#include "projects/workspace.h"
#include "work_groups/paths.h"
#include "work_groups/store.h"

namespace fs = std::filesystem;

namespace qf::projects {

namespace {

using namespace work_groups;
using json_record::list_of;
using json_record::read_i64;
using json_record::read_list;
using json_record::read_string;
using json_record::read_u32;
using json_record::read_u64;
using json_record::RecordView;

Result<LegacyLink> read_link_strict(Json const& value)
{
    auto record = QF_TRY(RecordView::open(value, "struct WorkspaceLink", 5));
    LegacyLink link;
    link.id = QF_TRY(record.field(0, "id", read_string));
    link.path = QF_TRY(record.field(1, "path", read_string));
    link.label = QF_TRY(record.field(2, "label", read_string));
    link.kind = QF_TRY(record.field(3, "kind", read_string));
    link.added_at = QF_TRY(record.field(4, "addedAt", read_u64));
    return link;
}

// The task's id, once the whole task reads.
Result<std::string> read_task_strict(Json const& value)
{
    auto record = QF_TRY(RecordView::open(value, "struct ProjectTask", 10));
    auto id = QF_TRY(record.field(0, "id", read_string));
    QF_TRY(record.field(1, "title", read_string));
    QF_TRY(record.field(2, "body", read_string));
    QF_TRY(record.field(3, "statusId", read_string));
    QF_TRY(record.field(4, "sortKey", read_i64));
    QF_TRY(record.optional_field(5, "workspaceLinkId", read_string));
    QF_TRY(record.optional_field(6, "outcomeUrl", read_string));
    QF_TRY(record.field(7, "createdAt", read_u64));
    QF_TRY(record.field(8, "updatedAt", read_u64));
    QF_TRY(record.optional_field(9, "completedAt", read_u64));
    return id;
}

Result<LegacyProject> read_project_strict(Json const& value)
{
    auto record = QF_TRY(RecordView::open(value, "struct UserProject", 9));
    LegacyProject project;
    project.id = QF_TRY(record.field(0, "id", read_string));
    project.name = QF_TRY(record.field(1, "name", read_string));
    project.description = QF_TRY(record.field(2, "description", read_string));
    if (auto const* v = record.optional(3, "workGroupId"))
        project.work_group_id = QF_TRY(read_string(*v));
    project.workspace_links = QF_TRY(record.field(4, "workspaceLinks", list_of(read_link_strict)));
    // Each task has to read in full, but only their number is kept. One malformed task therefore
    // fails the strict read of the whole project.
    project.task_count = QF_TRY(record.field(5, "tasks", list_of(read_task_strict))).size();
    project.context_notes = QF_TRY(record.field(6, "contextNotes", read_string));
    project.created_at = QF_TRY(record.field(7, "createdAt", read_u64));
    project.updated_at = QF_TRY(record.field(8, "updatedAt", read_u64));
    return project;
}

Result<UserProjects> read_document_strict(Json const& value)
{
    auto record = QF_TRY(RecordView::open(value, "struct UserProjects", 3));
    UserProjects document;
    // The version has to be present and read as a u32, but its value is not kept and selects
    // nothing.
    QF_TRY(record.field(0, "schemaVersion", read_u32));
    document.projects = QF_TRY(record.field(1, "projects", list_of(read_project_strict)));
    if (auto const* v = record.optional(2, "activeProjectId"))
        document.active_project_id = QF_TRY(read_string(*v));
    return document;
}

std::optional<std::uint64_t> non_negative_integer(Json const& object, char const* key)
{
    auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    // Unsigned values are taken first because a number above the int64 range would turn negative
    // in the signed test below and be refused. So 7 gives 7, while -5, 1.5 and "7" give nothing.
    if (it->is_number_unsigned())
        return it->get<std::uint64_t>();
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(it->get<std::int64_t>());
    return std::nullopt;
}

std::optional<std::string> string_of(Json const& object, char const* key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// Builds a project from whatever usable fields the object has, so it cannot fail: a missing or
// mistyped field gets a fallback. It looks at neither links, tasks, notes nor a work group; the
// single "path" becomes the one link.
LegacyProject read_project_lenient(Json const& object)
{
    LegacyProject project;
    auto now = [] { return now_unix_millis(); };
    auto id = string_of(object, "id");
    project.id = (id && !id->empty()) ? *id : "project-" + std::to_string(now());
    project.name = string_of(object, "name").value_or("Untitled");
    project.description = string_of(object, "description").value_or("");
    project.created_at = non_negative_integer(object, "createdAt").value_or(now());
    // Falls back to the creation time, so a project without "updatedAt" does not look newly
    // changed.
    project.updated_at = non_negative_integer(object, "updatedAt").value_or(project.created_at);
    // A blank path gives no link. The path is stored untrimmed, and the migration trims it before
    // use.
    if (auto path = string_of(object, "path"); path && !trim_unicode_space(*path).empty()) {
        LegacyLink link;
        link.id = "link-" + std::to_string(now());
        link.path = *path;
        link.label = path_last_component(*path);
        link.kind = "folder";
        link.added_at = project.created_at;
        project.workspace_links.push_back(std::move(link));
    }
    return project;
}

// Progress of a run, kept beside the legacy document until the run succeeds.
struct Progress {
    struct Entry {
        std::size_t index;
        std::string name;
        std::string slug;
        // False means the workspace was created but its metadata, notes or links may be
        // incomplete; true means the project needs no more work.
        bool done;
    };
    std::vector<Entry> entries;

    // Position and name must both match. The position tells two projects of the same name apart,
    // and the name guards against a list that was changed between runs. The pointer is valid only
    // until an entry is added.
    Entry* find(std::size_t index, std::string const& name)
    {
        for (auto& entry : entries)
            if (entry.index == index && entry.name == name)
                return &entry;
        return nullptr;
    }
};

fs::path progress_path(fs::path const& config_dir) { return config_dir / "projects.json.migration-progress"; }

Progress load_progress(fs::path const& config_dir)
{
    Progress progress;
    auto text = read_file_if_exists(progress_path(config_dir), "");
    // A missing, unreadable or malformed progress file counts as no progress rather than as an
    // error, so the migration starts from its first project.
    if (!text || !*text)
        return progress;
    auto value = parse_json(**text);
    if (!value || !value->is_array())
        return progress;
    // A damaged entry is skipped: at worst that project is migrated again.
    for (auto const& item : *value) {
        if (!item.is_object())
            continue;
        auto index = item.find("index");
        auto name = item.find("name");
        auto slug = item.find("slug");
        auto done = item.find("done");
        // The tests run left to right, so each iterator is compared with end() before it is
        // dereferenced.
        if (index == item.end() || !index->is_number_unsigned() || name == item.end() || !name->is_string()
            || slug == item.end() || !slug->is_string() || done == item.end() || !done->is_boolean())
            continue;
        progress.entries.push_back({ index->get<std::size_t>(), name->get<std::string>(),
            slug->get<std::string>(), done->get<bool>() });
    }
    return progress;
}

Result<void> save_progress(fs::path const& config_dir, Progress const& progress)
{
    Json out = Json::array();
    for (auto const& entry : progress.entries) {
        Json item = Json::object();
        item["index"] = entry.index;
        item["name"] = entry.name;
        item["slug"] = entry.slug;
        item["done"] = entry.done;
        out.push_back(std::move(item));
    }
    if (auto written = replace_file(progress_path(config_dir), dump_pretty(out), {}); !written)
        return Error { "Failed to write projects.json: " + written.error().message };
    return {};
}

// Compares the folders themselves and not the text of their paths, so two spellings of one folder,
// or a symlink to it, count as the same. A member whose target cannot be examined counts as
// different.
bool already_linked(std::vector<WorkspaceMember> const& members, std::string const& target)
{
    for (auto const& member : members) {
        std::error_code ec;
        if (fs::equivalent(fs::path(member.target_path), fs::path(target), ec) && !ec)
            return true;
    }
    return false;
}

bool is_directory(std::string const& path)
{
    std::error_code ec;
    return fs::is_directory(fs::path(path), ec) && !ec;
}

} // namespace

// Makes the references in the document hold. An active id that names no project moves to the first
// project, or is cleared when there are none: with projects p1 and p2, active "p9" becomes "p1". A
// document without an active id stays without one.
UserProjects normalize_legacy_projects(UserProjects document)
{
    if (document.active_project_id) {
        bool found = false;
        for (auto const& project : document.projects)
            if (project.id == *document.active_project_id)
                found = true;
        if (!found) {
            if (document.projects.empty())
                document.active_project_id.reset();
            else
                document.active_project_id = document.projects.front().id;
        }
    }
    // A project in the default work group is treated as having no group, so it migrates to a
    // workspace without a binding.
    for (auto& project : document.projects)
        if (project.work_group_id && *project.work_group_id == work_groups::DEFAULT_WORK_GROUP_ID)
            project.work_group_id.reset();
    return document;
}

// Tries the whole document strictly and, if that fails, goes project by project, strict first and
// lenient second. One odd project thus does not cost the others their links and notes. A missing
// "projects" field gives an empty list, but a field that is not an array, or an item that is not
// an object, fails the read.
Result<UserProjects> read_legacy_projects(Json const& value)
{
    if (auto strict = read_document_strict(value))
        return normalize_legacy_projects(std::move(strict).value());
    if (!value.is_object())
        return Error { "projects JSON must be an object" };
    UserProjects document;
    auto projects = value.find("projects");
    if (projects != value.end()) {
        if (!projects->is_array())
            return Error { "projects field must be an array" };
        for (auto const& item : *projects) {
            if (auto strict = read_project_strict(item)) {
                document.projects.push_back(std::move(strict).value());
                continue;
            }
            if (!item.is_object())
                return Error { "legacy project must be an object" };
            document.projects.push_back(read_project_lenient(item));
        }
    }
    if (auto active = string_of(value, "activeProjectId"); active && !active->empty())
        document.active_project_id = *active;
    return normalize_legacy_projects(std::move(document));
}

Result<fs::path> archive_legacy_projects_file(fs::path const& config_dir)
{
    auto source = config_dir / "projects.json";
    auto target = config_dir / "projects.json.pre-workspace.bak";
    std::error_code ec;
    // An earlier backup is kept: if the plain name is taken, the time in milliseconds is appended,
    // as in "projects.json.pre-workspace.bak.1700000000000". Using symlink_status makes a dangling
    // symlink count as taken too.
    if (fs::symlink_status(target, ec).type() != fs::file_type::not_found && !ec)
        target = config_dir / ("projects.json.pre-workspace.bak." + std::to_string(now_unix_millis()));
    ec.clear();
    fs::rename(source, target, ec);
    if (ec)
        return Error { "Failed to archive projects.json: " + os_error_text(ec.value()) };
    return target;
}

// The caller holds the index lock. An error return before the archive step leaves projects.json in
// place, so the next call tries again, helped by the progress file.
Result<void> migrate_legacy_projects(
    platform::PathRules const& rules, fs::path const& config_dir, std::string_view setting)
{
    auto legacy = config_dir / "projects.json";
    std::error_code ec;
    (void)fs::status(legacy, ec);
    if (ec)
        return {};
    auto text = read_file_if_exists(legacy, "");
    if (!text)
        return Error { "Failed to read projects.json: " + text.error().message };
    if (!*text)
        return {};
    if (!is_valid_utf8(**text))
        return Error { "Failed to read projects.json: stream did not contain valid UTF-8" };
    auto value
        = read_json_value(**text, { .duplicates = JsonDuplicates::Keep, .messages = JsonMessages::Library });
    if (!value)
        return Error { "Failed to parse projects.json: " + value.error().message };
    auto document = QF_TRY(read_legacy_projects(*value));
    // Resolved before a workspace is created or a file renamed, so a bad root stops the run with
    // nothing changed.
    auto root = QF_TRY(resolve_projects_root(rules, projects_root_candidate(config_dir, setting)));

    // With no projects there is nothing to create, but the old file is still archived so that
    // later calls return early.
    if (document.projects.empty()) {
        QF_TRY(archive_legacy_projects_file(config_dir));
        QF_TRY(load_projects_index_file(rules, config_dir, setting));
        return {};
    }

    UserWorkGroups groups = default_work_groups();
    // The work-group lock is held only while the groups are read and is released before workspaces
    // are created. If the lock or the load fails, the default groups stand in and the migration
    // goes on.
    if (auto lock = lock_work_groups_doc(config_dir)) {
        if (auto loaded = load_work_groups(config_dir))
            groups = std::move(loaded).value();
    }

    auto progress = load_progress(config_dir);
    std::vector<std::pair<std::string, std::string>> pairs;
    for (std::size_t i = 0; i < document.projects.size(); ++i) {
        auto const& project = document.projects[i];
        auto* entry = progress.find(i, project.name);
        // Finished in an earlier run: the project is not touched again, but its slug is still
        // needed to choose the active workspace.
        if (entry && entry->done) {
            pairs.emplace_back(project.id, entry->slug);
            continue;
        }
        std::optional<std::string> bound;
        if (project.work_group_id) {
            auto id = std::string(trim_unicode_space(*project.work_group_id));
            // A group id that cannot be bound is dropped without an error, and the workspace is
            // made without a binding.
            if (!id.empty() && check_bindable_work_group(groups, id))
                bound = id;
        }
        std::optional<Workspace> workspace;
        // An unfinished entry points at the workspace of an earlier run. If that one no longer
        // opens, a new one is created below and its slug replaces the old one in the entry.
        if (entry)
            if (auto reopened = open_workspace(rules, root, entry->slug))
                workspace = std::move(reopened).value();
        bool reused = workspace.has_value();
        if (!workspace) {
            workspace = QF_TRY(
                create_workspace(rules, root, project.name, project.description, std::nullopt, bound));
            if (entry)
                entry->slug = workspace->project.slug;
            else
                progress.entries.push_back({ i, project.name, workspace->project.slug, false });
            // Saved at once, before the workspace is filled, so that a failure in the steps below
            // makes the next run reopen this workspace instead of creating a second.
            QF_TRY_VOID(save_progress(config_dir, progress));
        }
        auto meta = workspace->project;
        // Set again although a new workspace was created with it, because a reopened one may carry
        // the binding chosen in an earlier run.
        meta.bound_work_group_id = bound;
        meta.created_at = project.created_at;
        meta.updated_at = project.updated_at;
        fs::path folder(workspace->path);
        QF_TRY_VOID(write_project_json(folder, meta));
        QF_TRY_VOID(write_workspace_context(folder, project.context_notes));
        std::vector<WorkspaceMember> existing;
        // Only a reopened workspace can hold links from an earlier run, so only then are they
        // listed, to avoid adding them again. If the listing fails, the list stays empty.
        if (reused)
            if (auto listed = list_workspace_members(rules, folder))
                existing = std::move(listed).value();
        for (auto const& link : project.workspace_links) {
            auto target = std::string(trim_unicode_space(link.path));
            // Blank paths, paths that are not a directory now and folders already linked are
            // passed over without stopping the migration.
            if (target.empty() || !is_directory(target) || already_linked(existing, target))
                continue;
            auto label = std::string(trim_unicode_space(link.label));
            std::optional<std::string> name;
            if (!label.empty())
                name = label;
            auto added = add_workspace_member(rules, folder, target, name);
            // If the label is not accepted as the name, the link is tried once more without a
            // name. A second failure is ignored, so one bad link does not hold up the project.
            if (!added && name)
                added = add_workspace_member(rules, folder, target, std::nullopt);
        }
        // Looked up again because `entry` is still null for a project first seen in this run. The
        // entry surely exists: it was either found or added above.
        progress.find(i, project.name)->done = true;
        QF_TRY_VOID(save_progress(config_dir, progress));
        pairs.emplace_back(project.id, meta.slug);
    }

    // Calls the plain file load, since load_projects_index_locked would start this migration
    // again.
    auto index = QF_TRY(load_projects_index_file(rules, config_dir, setting));
    // The list cannot be empty: there is at least one project, and each pass through the loop adds
    // a pair or returns an error. The first project is the default; with p1 as "alpha", p2 as
    // "beta" and active id p2, "beta" is chosen.
    std::string active = pairs.front().second;
    if (document.active_project_id)
        for (auto const& [id, slug] : pairs)
            if (id == *document.active_project_id) {
                active = slug;
                break;
            }
    index = QF_TRY(set_active_project(rules, index, active));
    QF_TRY_VOID(save_projects_index(config_dir, index));
    // The index is saved before the old file is renamed, and the progress file goes last. If the
    // rename fails, the next run finds the projects marked done and repeats only the index update
    // and the rename; without the progress file it would create the workspaces again.
    QF_TRY(archive_legacy_projects_file(config_dir));
    // The result is ignored: the migration is complete once the old file has been renamed.
    fs::remove(progress_path(config_dir), ec);
    return {};
}

} // namespace qf::projects
