/*
 * Declares the workspace commands and the results they hand back. A command that changes the index
 * returns the index as it was saved, beside the workspace or slug concerned, so the caller needs
 * no second read; workspace_create and workspace_copy return only what they made. Failures come
 * back as the error side of Result, often with a fixed code such as PROJECT_SLUG_CONFLICT as the
 * message.
 */
#pragma once

// The bodies of the projects commands. Each takes the host's path rules, the configuration folder and the
// stored value of `core.projectsRoot`, holds the projects-index lock for its whole run and, where it touches
// work groups, the work-group document lock inside it.

#include "common/json.h"
#include "common/result.h"
#include "projects/index.h"
#include "projects/workspace.h"
#include "work_groups/model.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qf::projects {

using Config = std::filesystem::path;

// The workspaces are already in display order.
struct WorkspaceList {
    std::string projects_root;
    std::vector<Workspace> workspaces;
    // Empty when no project is active.
    std::optional<std::string> active_slug;
};
Json workspace_list_json(WorkspaceList const& list);

// The workspace made active, with the index after that change.
struct Activated {
    Workspace workspace;
    ProjectsIndex index;
    // Set only when the workspace is bound to a work group, which was then activated too.
    std::optional<work_groups::WorkGroupActivation> silent_switch;
};

// The slug is that of the removed folder; the index no longer has it as active.
struct Deleted {
    std::string slug;
    ProjectsIndex index;
};

// Slug and path are the new ones when the folder was moved.
struct Renamed {
    Workspace workspace;
    ProjectsIndex index;
};

struct Copied {
    Workspace workspace;
    // Links made in the copy; fewer than in the source when a target is gone.
    std::vector<WorkspaceMember> members;
    // The whole document including the new group. This and the next field are set together, or
    // both stay empty when no group was copied.
    std::optional<work_groups::UserWorkGroups> work_groups;
    std::optional<work_groups::WorkGroup> copied_work_group;
};

struct Promoted {
    Workspace workspace;
    // Links made from the group's member folders, without those that were missing.
    std::vector<WorkspaceMember> members;
    ProjectsIndex index;
};

Result<ProjectsIndex> index_get(
    platform::PathRules const& rules, Config const& config, std::string const& setting);
Result<ProjectsIndex> index_set_active(platform::PathRules const& rules, Config const& config,
    std::string const& setting, std::optional<std::string> const& slug);
Result<WorkspaceList> workspace_list(
    platform::PathRules const& rules, Config const& config, std::string const& setting);
// Puts the first slug at the position of the second.
Result<WorkspaceList> workspace_reorder(platform::PathRules const& rules, Config const& config,
    std::string const& setting, std::string_view from_slug, std::string_view to_slug);
Result<Workspace> workspace_create(platform::PathRules const& rules, Config const& config,
    std::string const& setting, std::string const& display_name,
    std::optional<std::string> const& description, std::optional<std::string> const& slug,
    std::optional<std::string> const& work_group_id);
// An empty group id removes the binding.
Result<Workspace> workspace_bind_work_group(platform::PathRules const& rules, Config const& config,
    std::string const& setting, std::string_view slug, std::optional<std::string> const& work_group_id);
Result<Activated> workspace_activate(platform::PathRules const& rules, Config const& config,
    std::string const& setting, std::string_view slug, std::optional<work_groups::OpenState> const& live);
Result<std::vector<WorkspaceMember>> member_list(platform::PathRules const& rules, Config const& config,
    std::string const& setting, std::string_view slug);
Result<void> member_remove(platform::PathRules const& rules, Config const& config, std::string const& setting,
    std::string_view slug, std::string_view name);
Result<WorkspaceMember> member_add(platform::PathRules const& rules, Config const& config,
    std::string const& setting, std::string_view slug, std::string_view target,
    std::optional<std::string> const& link_name);
// Needs no workspace and takes no lock.
Result<std::string> resolve_open_path(platform::PathRules const& rules, std::string_view path);
Result<std::string> context_get(platform::PathRules const& rules, Config const& config,
    std::string const& setting, std::string_view slug);
Result<void> context_set(platform::PathRules const& rules, Config const& config, std::string const& setting,
    std::string_view slug, std::string_view content);
// The folder goes to the host's `trash` (null: the host has none, and nothing is deleted).
Result<Deleted> workspace_delete(platform::PathRules const& rules, platform::RecycleBinAdapter* trash,
    Config const& config, std::string const& setting, std::string_view slug);
// An absent name or slug keeps the present value.
Result<Renamed> workspace_rename(platform::PathRules const& rules, Config const& config,
    std::string const& setting, std::string_view slug, std::optional<std::string> const& display_name,
    std::optional<std::string> const& new_slug);
Result<Copied> workspace_copy(platform::PathRules const& rules, Config const& config,
    std::string const& setting, std::string_view slug);
Result<Promoted> promote_work_group(platform::PathRules const& rules, Config const& config,
    std::string const& setting, std::string const& work_group_id);

} // namespace qf::projects
