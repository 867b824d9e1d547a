#pragma once

// The bodies of the projects commands. Each takes the configuration folder and the stored value of
// `core.projectsRoot`, holds the projects-index lock for its whole run and, where it touches work groups,
// the work-group document lock inside it.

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

struct WorkspaceList {
    std::string projects_root;
    std::vector<Workspace> workspaces;
    std::optional<std::string> active_slug;
};
Json workspace_list_json(WorkspaceList const& list);

struct Activated {
    Workspace workspace;
    ProjectsIndex index;
    std::optional<work_groups::WorkGroupActivation> silent_switch;
};

struct Deleted {
    std::string slug;
    ProjectsIndex index;
};

struct Renamed {
    Workspace workspace;
    ProjectsIndex index;
};

struct Copied {
    Workspace workspace;
    std::vector<WorkspaceMember> members;
    std::optional<work_groups::UserWorkGroups> work_groups;
    std::optional<work_groups::WorkGroup> copied_work_group;
};

struct Promoted {
    Workspace workspace;
    std::vector<WorkspaceMember> members;
    ProjectsIndex index;
};

Result<ProjectsIndex> index_get(Config const& config, std::string const& setting);
Result<ProjectsIndex> index_set_active(
    Config const& config, std::string const& setting, std::optional<std::string> const& slug);
Result<WorkspaceList> workspace_list(Config const& config, std::string const& setting);
Result<WorkspaceList> workspace_reorder(
    Config const& config, std::string const& setting, std::string_view from_slug, std::string_view to_slug);
Result<Workspace> workspace_create(Config const& config, std::string const& setting,
    std::string const& display_name, std::optional<std::string> const& description,
    std::optional<std::string> const& slug, std::optional<std::string> const& work_group_id);
Result<Workspace> workspace_bind_work_group(Config const& config, std::string const& setting,
    std::string_view slug, std::optional<std::string> const& work_group_id);
Result<Activated> workspace_activate(Config const& config, std::string const& setting, std::string_view slug,
    std::optional<work_groups::OpenState> const& live);
Result<std::vector<WorkspaceMember>> member_list(
    Config const& config, std::string const& setting, std::string_view slug);
Result<void> member_remove(
    Config const& config, std::string const& setting, std::string_view slug, std::string_view name);
Result<WorkspaceMember> member_add(Config const& config, std::string const& setting, std::string_view slug,
    std::string_view target, std::optional<std::string> const& link_name);
Result<std::string> resolve_open_path(std::string_view path);
Result<std::string> context_get(Config const& config, std::string const& setting, std::string_view slug);
Result<void> context_set(
    Config const& config, std::string const& setting, std::string_view slug, std::string_view content);
Result<Deleted> workspace_delete(Config const& config, std::string const& setting, std::string_view slug);
Result<Renamed> workspace_rename(Config const& config, std::string const& setting, std::string_view slug,
    std::optional<std::string> const& display_name, std::optional<std::string> const& new_slug);
Result<Copied> workspace_copy(Config const& config, std::string const& setting, std::string_view slug);
Result<Promoted> promote_work_group(
    Config const& config, std::string const& setting, std::string const& work_group_id);

} // namespace qf::projects
