/*
 * Carries out the workspace commands by joining three stores: the projects index, the workspace
 * folders under the projects root, and the work-group document. The usual path takes the index
 * lock, loads the index, opens a workspace by slug, does the folder work through the workspace
 * functions and saves the index where it changed. Commands that touch work groups take that
 * document's lock inside the index lock; keeping this one order is what stops two commands from
 * each waiting for the other. Errors travel out through QF_TRY, so a failed step ends the command
 * before the steps after it.
 */
#include "projects/ops.h"

#include "common/json_full.h"
#include "common/text.h"
#include "common/working_names.h"
#include "ipc/answers.h"
#include "projects/work_group_binding.h"
#include "work_groups/paths.h"
#include "work_groups/store.h"
#include "work_groups/sync.h"

#include <algorithm>
#include <cerrno>

namespace fs = std::filesystem;

namespace qf::projects {

namespace {

// Expects workspaces that the caller has already sorted, as no ordering is done here. The active
// slug stays empty when the index names no active project.
WorkspaceList make_list(ProjectsIndex const& index, std::vector<Workspace> workspaces)
{
    WorkspaceList list;
    list.projects_root = index.projects_root;
    list.workspaces = std::move(workspaces);
    if (index.active_project)
        list.active_slug = index.active_project->slug;
    return list;
}

// Looks at the entry itself and not at what it links to, so a link with a vanished target still
// counts. workspace_rename relies on this, because such a link occupies the new name just as a
// folder would.
bool entry_exists(fs::path const& path)
{
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// Follows links, and a path that can't be examined counts as no folder. Copying and promoting use
// it to leave out members whose target has gone.
bool is_folder(fs::path const& path)
{
    std::error_code ec;
    return fs::is_directory(path, ec) && !ec;
}

} // namespace

Json workspace_list_json(WorkspaceList const& list)
{
    Json out = Json::object();
    out["projectsRoot"] = list.projects_root;
    out["workspaces"] = ipc::list_json(list.workspaces, workspace_json);
    out["activeSlug"] = ipc::optional_json(list.active_slug);
    return out;
}

// Calls load_projects_index directly, while the commands that hold the lock in this file call
// load_projects_index_locked inside it.
Result<ProjectsIndex> index_get(
    platform::PathRules const& rules, Config const& config, std::string const& setting)
{
    return load_projects_index(rules, config, setting);
}

// The index is loaded afresh under the same lock that covers the save, so a change another lock
// holder makes can't slip in between and be overwritten.
Result<ProjectsIndex> index_set_active(platform::PathRules const& rules, Config const& config,
    std::string const& setting, std::optional<std::string> const& slug)
{
    // The lambda spells out its return type because its returns give different types, here an
    // error from QF_TRY and a plain index.
    return with_projects_index_lock(config, [&]() -> Result<ProjectsIndex> {
        auto index = QF_TRY(load_projects_index_locked(rules, config, setting));
        auto changed = QF_TRY(set_active_project(rules, index, slug));
        QF_TRY_VOID(save_projects_index(config, changed));
        return changed;
    });
}

// The folders found on disk decide which workspaces exist; the index adds only the root, the order
// and the active slug.
Result<WorkspaceList> workspace_list(
    platform::PathRules const& rules, Config const& config, std::string const& setting)
{
    return with_projects_index_lock(config, [&]() -> Result<WorkspaceList> {
        auto index = QF_TRY(load_projects_index_locked(rules, config, setting));
        auto scanned = QF_TRY(scan_projects_root(rules, index.projects_root));
        return make_list(index, sort_workspaces_by_order(std::move(scanned), index.workspace_order));
    });
}

// Moves one workspace to the position another one holds. The saved order is first rebuilt to match
// the folders on disk, then changed, saved and used to sort the same scan for the answer, so the
// root isn't scanned twice.
Result<WorkspaceList> workspace_reorder(platform::PathRules const& rules, Config const& config,
    std::string const& setting, std::string_view from_slug, std::string_view to_slug)
{
    return with_projects_index_lock(config, [&]() -> Result<WorkspaceList> {
        auto index = QF_TRY(load_projects_index_locked(rules, config, setting));
        auto scanned = QF_TRY(scan_projects_root(rules, index.projects_root));
        // Sorts a copy, since the scan itself is needed again for the answer.
        auto listed = sort_workspaces_by_order(scanned, index.workspace_order);
        auto is_listed = [&](std::string const& slug) {
            return std::any_of(listed.begin(), listed.end(),
                [&](Workspace const& w) { return equals_ignore_ascii_case(w.project.slug, slug); });
        };
        // Entries whose folder is gone drop out here. With a saved order of A, X, B and folders A,
        // B, C, this first loop leaves A, B.
        std::vector<std::string> order;
        for (auto const& entry : index.workspace_order)
            if (is_listed(entry))
                order.push_back(entry);
        // Workspaces the saved order doesn't know go to the end in the order they are listed, so
        // A, B becomes A, B, C and every listed workspace has a position to move from or to.
        for (auto const& workspace : listed) {
            bool present = std::any_of(order.begin(), order.end(),
                [&](std::string const& e) { return equals_ignore_ascii_case(e, workspace.project.slug); });
            if (!present)
                order.push_back(workspace.project.slug);
        }
        // Positions refer to the rebuilt order, not to the saved one, where stale entries would
        // shift them.
        auto find = [&](std::string_view slug) -> std::optional<size_t> {
            for (size_t i = 0; i < order.size(); ++i)
                if (equals_ignore_ascii_case(order[i], slug))
                    return i;
            return std::nullopt;
        };
        auto from = find(from_slug);
        auto to = find(to_slug);
        // Both slugs must name a workspace that is present; this is decided before the index
        // changes, so an unknown slug leaves the saved order alone.
        if (order.empty() || !from || !to)
            return Error { "PROJECT_SLUG_INVALID" };
        // The target position is the one found before the erase. In A, B, C, moving A to C erases
        // index 0 and inserts at index 2, giving B, C, A; moving C to A gives C, A, B. So a
        // workspace moved down lands behind the target and one moved up lands before it. The
        // insert position stays in range, as it is at most the size left after the erase.
        if (*from != *to) {
            auto moved = order[*from];
            order.erase(order.begin() + static_cast<std::ptrdiff_t>(*from));
            order.insert(order.begin() + static_cast<std::ptrdiff_t>(*to), moved);
        }
        index.workspace_order = order;
        QF_TRY_VOID(save_projects_index(config, index));
        return make_list(index, sort_workspaces_by_order(std::move(scanned), index.workspace_order));
    });
}

// Makes the workspace folder first and enters its slug in the index afterwards. The slug may be
// left out, in which case create_workspace derives one from the display name.
Result<Workspace> workspace_create(platform::PathRules const& rules, Config const& config,
    std::string const& setting, std::string const& display_name,
    std::optional<std::string> const& description, std::optional<std::string> const& slug,
    std::optional<std::string> const& work_group_id)
{
    return with_projects_index_lock(config, [&]() -> Result<Workspace> {
        auto index = QF_TRY(load_projects_index_locked(rules, config, setting));
        // The group is checked before any folder is made, so a forbidden or unknown group leaves
        // nothing behind. The work-group lock covers only this check and is released at the end of
        // the block.
        if (work_group_id) {
            auto lock = QF_TRY(work_groups::lock_work_groups_doc(config));
            auto groups = QF_TRY(work_groups::load_work_groups(config));
            QF_TRY_VOID(check_bindable_work_group(groups, *work_group_id));
        }
        auto workspace = QF_TRY(
            create_workspace(rules, index.projects_root, display_name, description, slug, work_group_id));
        // The index is written only when add_to_workspace_order returns true.
        if (add_to_workspace_order(index, workspace.project.slug))
            QF_TRY_VOID(save_projects_index(config, index));
        return workspace;
    });
}

// Sets or clears the bound group in project.json; the index isn't written. Without a group id the
// binding is cleared, and project_meta_json then leaves the key out of the file.
Result<Workspace> workspace_bind_work_group(platform::PathRules const& rules, Config const& config,
    std::string const& setting, std::string_view slug, std::optional<std::string> const& work_group_id)
{
    return with_projects_index_lock(config, [&]() -> Result<Workspace> {
        auto index = QF_TRY(load_projects_index_locked(rules, config, setting));
        {
            // The document is loaded even when the binding is being cleared, so a failure to lock
            // or load it stops that case too.
            auto lock = QF_TRY(work_groups::lock_work_groups_doc(config));
            auto groups = QF_TRY(work_groups::load_work_groups(config));
            if (work_group_id)
                QF_TRY_VOID(check_bindable_work_group(groups, *work_group_id));
        }
        auto workspace = QF_TRY(open_workspace(rules, index.projects_root, slug));
        workspace.project.bound_work_group_id = work_group_id;
        workspace.project.updated_at = now_unix_millis();
        QF_TRY_VOID(write_project_json(fs::path(workspace.path), workspace.project));
        return workspace;
    });
}

// Makes a workspace the active one and, when it is bound to a work group, activates that group as
// well. The new index and the activation are both worked out in memory before either is stored.
Result<Activated> workspace_activate(platform::PathRules const& rules, Config const& config,
    std::string const& setting, std::string_view slug, std::optional<work_groups::OpenState> const& live)
{
    return with_projects_index_lock(config, [&]() -> Result<Activated> {
        auto index = QF_TRY(load_projects_index_locked(rules, config, setting));
        // Held to the end of the command, unlike in workspace_create, because the groups read here
        // are the basis of the activation stored at the end.
        auto lock = QF_TRY(work_groups::lock_work_groups_doc(config));
        auto groups = QF_TRY(work_groups::load_work_groups(config));
        auto workspace = QF_TRY(open_workspace(rules, index.projects_root, slug));
        auto changed = QF_TRY(set_active_project(rules, index, workspace.project.slug));
        std::optional<work_groups::WorkGroupActivation> activation;
        // The binding is checked again at this point, since the group may have been removed since
        // the workspace was bound. A failure returns before the index is saved, so the former
        // active project stays on record.
        if (auto const& bound = workspace.project.bound_work_group_id) {
            QF_TRY_VOID(check_bindable_work_group(groups, *bound));
            activation = QF_TRY(work_groups::activate_work_group(rules, groups, *bound, live));
        }
        QF_TRY_VOID(save_projects_index(config, changed));
        // Stored after the index. persist_work_group_activation hands back the activation that
        // goes into the answer, which replaces the one computed above.
        if (activation)
            activation = QF_TRY(work_groups::persist_work_group_activation(config, std::move(*activation)));
        return Activated { std::move(workspace), std::move(changed), std::move(activation) };
    });
}

Result<std::vector<WorkspaceMember>> member_list(
    platform::PathRules const& rules, Config const& config, std::string const& setting, std::string_view slug)
{
    return with_projects_index_lock(config, [&]() -> Result<std::vector<WorkspaceMember>> {
        auto index = QF_TRY(load_projects_index_locked(rules, config, setting));
        auto workspace = QF_TRY(open_workspace(rules, index.projects_root, slug));
        return list_workspace_members(rules, fs::path(workspace.path));
    });
}

// Only the entry under members/ is concerned; the index is needed just to find the projects root.
Result<void> member_remove(platform::PathRules const& rules, Config const& config, std::string const& setting,
    std::string_view slug, std::string_view name)
{
    return with_projects_index_lock(config, [&]() -> Result<void> {
        auto index = QF_TRY(load_projects_index_locked(rules, config, setting));
        auto workspace = QF_TRY(open_workspace(rules, index.projects_root, slug));
        return remove_workspace_member(fs::path(workspace.path), name);
    });
}

// The link name is optional; without one, add_workspace_member names the link after the last part
// of the target path and adds a number if that name is in use.
Result<WorkspaceMember> member_add(platform::PathRules const& rules, Config const& config,
    std::string const& setting, std::string_view slug, std::string_view target,
    std::optional<std::string> const& link_name)
{
    return with_projects_index_lock(config, [&]() -> Result<WorkspaceMember> {
        auto index = QF_TRY(load_projects_index_locked(rules, config, setting));
        auto workspace = QF_TRY(open_workspace(rules, index.projects_root, slug));
        return add_workspace_member(rules, fs::path(workspace.path), target, link_name);
    });
}

// Turns a path from the user into one that can be opened: trimmed, made absolute, one link
// followed, and a Windows long-path prefix removed. It reads neither the index nor a workspace and
// so takes no lock.
Result<std::string> resolve_open_path(platform::PathRules const& rules, std::string_view path)
{
    auto trimmed = std::string(trim_unicode_space(path));
    if (trimmed.empty())
        return Error { "Path cannot be empty" };
    auto absolute = QF_TRY(make_absolute_path(trimmed));
    // Must come after the path is made absolute, so that a relative link target is resolved
    // against the link's full parent folder.
    auto followed = QF_TRY(follow_link_path(absolute));
    return strip_verbatim_prefix(rules, followed);
}

// Runs under the lock although it sounds like a plain read, since read_workspace_context also
// removes stale temporary files and creates a missing CONTEXT.md.
Result<std::string> context_get(
    platform::PathRules const& rules, Config const& config, std::string const& setting, std::string_view slug)
{
    return with_projects_index_lock(config, [&]() -> Result<std::string> {
        auto index = QF_TRY(load_projects_index_locked(rules, config, setting));
        auto workspace = QF_TRY(open_workspace(rules, index.projects_root, slug));
        return read_workspace_context(fs::path(workspace.path));
    });
}

Result<void> context_set(platform::PathRules const& rules, Config const& config, std::string const& setting,
    std::string_view slug, std::string_view content)
{
    return with_projects_index_lock(config, [&]() -> Result<void> {
        auto index = QF_TRY(load_projects_index_locked(rules, config, setting));
        auto workspace = QF_TRY(open_workspace(rules, index.projects_root, slug));
        return write_workspace_context(fs::path(workspace.path), content);
    });
}

// Moves the folder to the trash and then takes the workspace out of the index.
Result<Deleted> workspace_delete(platform::PathRules const& rules, platform::RecycleBinAdapter* trash,
    Config const& config, std::string const& setting, std::string_view slug)
{
    return with_projects_index_lock(config, [&]() -> Result<Deleted> {
        auto index = QF_TRY(load_projects_index_locked(rules, config, setting));
        auto workspace = QF_TRY(open_workspace(rules, index.projects_root, slug));
        fs::path folder(workspace.path);
        if (!is_folder(folder))
            return Error { "PROJECT_WORKSPACE_NOT_FOUND" };
        // Comes before the index changes: when the trash refuses, the command ends here and the
        // workspace keeps its place in the order and its active state.
        QF_TRY_VOID(trash_workspace_folder(trash, folder));
        // Deleting the active workspace leaves no active project; no other workspace is chosen in
        // its place.
        if (index.active_project
            && equals_ignore_ascii_case(index.active_project->slug, workspace.project.slug)) {
            index.active_project.reset();
            index.schema_version = 1;
        }
        remove_from_workspace_order(index, slug);
        QF_TRY_VOID(save_projects_index(config, index));
        return Deleted { workspace.project.slug, std::move(index) };
    });
}

// Changes the display name, the slug or both. The slug is the folder name, so a new slug means
// moving the folder, after which the active project and the order entry must follow it in the
// index.
Result<Renamed> workspace_rename(platform::PathRules const& rules, Config const& config,
    std::string const& setting, std::string_view slug, std::optional<std::string> const& display_name,
    std::optional<std::string> const& new_slug)
{
    return with_projects_index_lock(config, [&]() -> Result<Renamed> {
        auto index = QF_TRY(load_projects_index_locked(rules, config, setting));
        auto workspace = QF_TRY(open_workspace(rules, index.projects_root, slug));
        // This is the folder's own name, because open_workspace overwrites the stored slug with
        // it. It is kept apart from meta, which takes on the new values below.
        auto const current = workspace.project.slug;
        auto meta = workspace.project;
        fs::path folder(workspace.path);
        if (display_name) {
            auto trimmed = std::string(trim_unicode_space(*display_name));
            if (trimmed.empty())
                return Error { "PROJECT_DISPLAY_NAME_EMPTY" };
            meta.display_name = trimmed;
        }
        bool moved = false;
        // A blank new slug counts as none given, and the folder stays where it is.
        if (new_slug && !trim_unicode_space(*new_slug).empty()) {
            auto valid = QF_TRY(validate_workspace_slug(*new_slug));
            // Folder names are case-sensitive here, so only an identical slug keeps the folder where it is;
            // a change of letter case moves it too, or the workspace could no longer be opened by its slug.
            if (valid != current) {
                auto target = fs::path(index.projects_root) / valid;
                if (entry_exists(target))
                    return Error { "PROJECT_SLUG_CONFLICT" };
                // One rename that never replaces claims the name, so a kill never leaves an empty folder
                // holding the new slug.
                meta.slug = valid;
                meta.updated_at = now_unix_millis();
                // The check above gives the usual answer; this handles a folder that appears in
                // between. Either error code means the name is occupied and is reported as the
                // same conflict.
                if (int failed = rename_no_replace(folder, target); failed != 0) {
                    if (failed == EEXIST || failed == ENOTEMPTY)
                        return Error { "PROJECT_SLUG_CONFLICT" };
                    return Error { "Failed to rename Workspace directory: " + os_error_text(failed) };
                }
                // Written after the move. If the program stops between the two steps, project.json
                // still holds the old slug, but opening and scanning take the slug from the folder
                // name.
                QF_TRY_VOID(write_project_json(target, meta));
                folder = target;
                moved = true;
            } else {
                meta.slug = valid;
            }
        }
        // Covers a change of display name alone. A call that changes nothing also gets here and
        // still renews the update time.
        if (!moved) {
            meta.updated_at = now_unix_millis();
            QF_TRY_VOID(write_project_json(folder, meta));
        }
        // The active entry holds both slug and path, and both would point to the former folder
        // after a move.
        if (index.active_project && equals_ignore_ascii_case(index.active_project->slug, current)) {
            index = QF_TRY(set_active_project(rules, index, meta.slug));
            index.active_project->path = normalize_os_path(rules, folder);
        }
        Workspace renamed { meta, normalize_os_path(rules, folder) };
        // Only a slug that differs in more than ASCII letter case is replaced; entries are matched
        // without regard to case, so Demo and demo count as the same entry. The entry is changed
        // in place and keeps its position.
        if (!equals_ignore_ascii_case(meta.slug, slug))
            for (auto& entry : index.workspace_order)
                if (equals_ignore_ascii_case(entry, slug))
                    entry = meta.slug;
        QF_TRY_VOID(save_projects_index(config, index));
        return Renamed { std::move(renamed), std::move(index) };
    });
}

// Makes a new workspace with the source's description, context, tasks and member links, bound to a
// fresh copy of the source's work group if there is one. The files inside member targets aren't
// copied, only the links to them.
Result<Copied> workspace_copy(
    platform::PathRules const& rules, Config const& config, std::string const& setting, std::string_view slug)
{
    return with_projects_index_lock(config, [&]() -> Result<Copied> {
        auto index = QF_TRY(load_projects_index_locked(rules, config, setting));
        auto lock = QF_TRY(work_groups::lock_work_groups_doc(config));
        auto groups = QF_TRY(work_groups::load_work_groups(config));
        auto source = QF_TRY(open_workspace(rules, index.projects_root, slug));
        auto scanned = QF_TRY(scan_projects_root(rules, index.projects_root));
        // The names in use are collected from disk so that make_copy_name can take them into
        // account.
        std::vector<std::string> names;
        for (auto const& workspace : scanned)
            names.push_back(workspace.project.display_name);
        auto copy_name = work_groups::make_copy_name(source.project.display_name, names);
        Copied out;
        std::optional<std::string> bound;
        // A blank id, or one for which copy_work_group returns nothing, gives an unbound copy
        // instead of an error. The changed group document is kept in memory until the folder work
        // is done.
        if (source.project.bound_work_group_id) {
            auto id = std::string(trim_unicode_space(*source.project.bound_work_group_id));
            if (!id.empty())
                if (auto copied = work_groups::copy_work_group(rules, groups, id)) {
                    out.work_groups = std::move(copied->document);
                    out.copied_work_group = std::move(copied->group);
                    bound = out.copied_work_group->id;
                }
        }
        std::optional<std::string> description;
        if (!trim_unicode_space(source.project.description).empty())
            description = source.project.description;
        // No slug is passed, so one is derived from the copy's name and numbered when that folder
        // exists.
        out.workspace = QF_TRY(
            create_workspace(rules, index.projects_root, copy_name, description, std::nullopt, bound));
        fs::path source_folder(source.path);
        fs::path folder(out.workspace.path);
        // A context that can't be read becomes an empty one in the copy and doesn't stop the
        // command; failing to write it does.
        auto context = read_workspace_context(source_folder);
        QF_TRY_VOID(write_workspace_context(folder, context ? *context : std::string()));
        std::error_code ec;
        // create_workspace has already put an empty tasks.json in the new folder, which is why
        // overwriting must be allowed. Without a source file, that empty one stays.
        if (fs::is_regular_file(source_folder / "tasks.json", ec) && !ec) {
            fs::copy_file(source_folder / "tasks.json", folder / "tasks.json",
                fs::copy_options::overwrite_existing, ec);
            if (ec)
                return Error { "Failed to copy tasks.json: " + os_error_text(ec.value()) };
        }
        // Members are copied as far as possible: an unreadable list, a missing target or a failed
        // link is passed over, and the answer holds just the links that were made.
        if (auto members = list_workspace_members(rules, source_folder)) {
            for (auto const& member : *members) {
                auto target = std::string(trim_unicode_space(member.target_path));
                if (target.empty() || !is_folder(fs::path(target)))
                    continue;
                // The source's link name is tried first. If it is taken, the second call lets a
                // free name be derived from the target.
                auto added = add_workspace_member(rules, folder, target, member.name);
                if (!added && added.error().message == "PROJECT_MEMBER_EXISTS")
                    added = add_workspace_member(rules, folder, target, std::nullopt);
                if (added)
                    out.members.push_back(std::move(added).value());
            }
        }
        // Saved under the lock taken at the start, so no other holder can have changed the
        // document since it was loaded.
        if (out.work_groups)
            QF_TRY_VOID(work_groups::save_work_groups(config, *out.work_groups));
        if (add_to_workspace_order(index, out.workspace.project.slug))
            QF_TRY_VOID(save_projects_index(config, index));
        return out;
    });
}

// Creates a workspace from a work group, bound to that group, links the group's member folders
// into it and makes it the active project.
Result<Promoted> promote_work_group(platform::PathRules const& rules, Config const& config,
    std::string const& setting, std::string const& work_group_id)
{
    return with_projects_index_lock(config, [&]() -> Result<Promoted> {
        auto index = QF_TRY(load_projects_index_locked(rules, config, setting));
        // A copy by value, because the loaded document and its lock both end with the block below
        // while the group is still needed.
        work_groups::WorkGroup group;
        {
            auto lock = QF_TRY(work_groups::lock_work_groups_doc(config));
            auto groups = QF_TRY(work_groups::load_work_groups(config));
            QF_TRY_VOID(check_bindable_work_group(groups, work_group_id));
            auto const* found = groups.find(work_group_id);
            if (!found)
                return Error { "PROJECT_UNKNOWN_WORK_GROUP" };
            group = *found;
        }
        auto description = "Promoted from Work Group " + group.name;
        Promoted out;
        out.workspace = QF_TRY(
            create_workspace(rules, index.projects_root, group.name, description, std::nullopt, group.id));
        fs::path folder(out.workspace.path);
        // A blank path, a folder that is gone or a link that can't be made is left out without
        // failing the promotion.
        for (auto const& path : group.member_paths) {
            auto target = std::string(trim_unicode_space(path));
            if (target.empty() || !is_folder(fs::path(target)))
                continue;
            if (auto added = add_workspace_member(rules, folder, target, std::nullopt))
                out.members.push_back(std::move(added).value());
        }
        index = QF_TRY(set_active_project(rules, index, out.workspace.project.slug));
        // The return value isn't needed here, as the save follows in any case for the new active
        // project.
        add_to_workspace_order(index, out.workspace.project.slug);
        QF_TRY_VOID(save_projects_index(config, index));
        out.index = std::move(index);
        return out;
    });
}

} // namespace qf::projects
