#pragma once

// The projects index "projects-index.json": where the Projects Root is, which workspace is active and the
// user's order of the workspaces.
//
// Every read–change–write of the index runs inside with_projects_index_lock. Lock order: this lock first,
// then the work-group document lock.

#include "common/json.h"
#include "common/json_store.h"
#include "common/result.h"
#include "projects/workspace.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qf::projects {

struct ActiveProjectRef {
    std::string slug;
    std::string path;
};

struct ProjectsIndex {
    std::uint32_t schema_version { 1 };
    std::string projects_root;
    std::optional<ActiveProjectRef> active_project;
    std::vector<std::string> workspace_order;
};

inline std::filesystem::path projects_index_path(std::filesystem::path const& config_dir)
{
    return config_dir / "projects-index.json";
}

template<class F> auto with_projects_index_lock(std::filesystem::path const& config_dir, F&& fn)
{
    return with_store_lock(projects_index_path(config_dir), std::forward<F>(fn));
}

Json projects_index_json(ProjectsIndex const& index);
Result<void> save_projects_index(std::filesystem::path const& config_dir, ProjectsIndex const& index);

// The trimmed setting, else "<config>/projects".
std::string projects_root_candidate(std::filesystem::path const& config_dir, std::string_view setting);

// Resolves the root, creates the file when missing, aligns the stored root and rewrites the file.
Result<ProjectsIndex> load_projects_index_file(
    platform::PathRules const& rules, std::filesystem::path const& config_dir, std::string_view setting);
// The migration of a legacy projects file, then the file load. The caller holds the index lock.
Result<ProjectsIndex> load_projects_index_locked(
    platform::PathRules const& rules, std::filesystem::path const& config_dir, std::string_view setting);
// The same, taking the index lock itself (for callers outside this subsystem, such as the settings applier).
Result<ProjectsIndex> load_projects_index(
    platform::PathRules const& rules, std::filesystem::path const& config_dir, std::string_view setting);

Result<ProjectsIndex> set_active_project(
    platform::PathRules const& rules, ProjectsIndex const& index, std::optional<std::string> const& slug);
// True when the order grew.
bool add_to_workspace_order(ProjectsIndex& index, std::string const& slug);
void remove_from_workspace_order(ProjectsIndex& index, std::string_view slug);

std::vector<Workspace> sort_workspaces_by_order(
    std::vector<Workspace> workspaces, std::vector<std::string> const& order);

} // namespace qf::projects
