#pragma once

// One workspace folder under the Projects Root: slugs, creation, "project.json", opening, the scan of the
// root, member links (symbolic links in "members"), the context notes and deletion. Paths answered are in
// the normal form of the host's path `rules`, which the caller hands in.

#include "common/json.h"
#include "common/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qf::platform {
class PathRules;
class RecycleBinAdapter;
} // namespace qf::platform

namespace qf::projects {

struct WorkspaceProjectMeta {
    std::uint32_t schema_version { 1 };
    std::string slug;
    std::string display_name;
    std::string description;
    std::optional<std::string> bound_work_group_id;
    std::uint64_t created_at { 0 };
    std::uint64_t updated_at { 0 };
};

struct Workspace {
    WorkspaceProjectMeta project;
    std::string path;
};

struct WorkspaceMember {
    std::string name;
    std::string junction_path;
    std::string target_path;
    std::string open_path;
};

std::uint64_t now_unix_millis();
std::string normalize_os_path(platform::PathRules const& rules, std::filesystem::path const& path);

// The trimmed slug, or "PROJECT_SLUG_EMPTY" / "PROJECT_SLUG_INVALID" / "PROJECT_SLUG_TOO_LONG". A valid
// slug is always one plain folder name: no separator, no "." or "..", no control character.
Result<std::string> validate_workspace_slug(std::string_view text);
bool is_reserved_device_name(std::string_view text);

// Creates the folder and answers it absolute and normalised.
Result<std::string> resolve_projects_root(platform::PathRules const& rules, std::string const& candidate);

// Made whole under a working name and renamed into place, which claims the slug: two creations never
// share one, and a kill leaves no half-made workspace.
Result<Workspace> create_workspace(platform::PathRules const& rules, std::string const& projects_root,
    std::string_view display_name, std::optional<std::string> const& description,
    std::optional<std::string> const& slug, std::optional<std::string> const& bound_work_group_id);
Result<void> write_workspace_files(std::filesystem::path const& folder, WorkspaceProjectMeta const& meta);
Result<void> write_project_json(std::filesystem::path const& folder, WorkspaceProjectMeta const& meta);
Result<WorkspaceProjectMeta> read_project_json(std::filesystem::path const& folder);
Result<Workspace> open_workspace(
    platform::PathRules const& rules, std::string const& projects_root, std::string_view slug);
Result<std::vector<Workspace>> scan_projects_root(
    platform::PathRules const& rules, std::string const& projects_root);

Json project_meta_json(WorkspaceProjectMeta const& meta);
Json workspace_json(Workspace const& workspace);
Json member_json(WorkspaceMember const& member);
Json members_json(std::vector<WorkspaceMember> const& members);

// Members.
Result<std::string> validate_member_name(std::string_view text);
Result<std::string> make_absolute_path(std::string_view path);
Result<std::string> follow_link_path(std::string_view path);
std::string strip_verbatim_prefix(platform::PathRules const& rules, std::string_view text);
// A symbolic link made by system call; an existing entry of that name is never replaced.
Result<void> create_member_junction(
    platform::PathRules const& rules, std::filesystem::path const& link, std::string_view target);
Result<WorkspaceMember> add_workspace_member(platform::PathRules const& rules,
    std::filesystem::path const& workspace, std::string_view target,
    std::optional<std::string> const& link_name);
Result<std::vector<WorkspaceMember>> list_workspace_members(
    platform::PathRules const& rules, std::filesystem::path const& workspace);
// Removes the link only; a real folder or file of that name is left alone.
Result<void> remove_workspace_member(std::filesystem::path const& workspace, std::string_view name);

// Context notes.
Result<std::string> read_workspace_context(std::filesystem::path const& workspace);
Result<void> write_workspace_context(std::filesystem::path const& workspace, std::string_view text);

// Moves the workspace folder to the host's `trash` (null: the host has none); links inside it (and the
// folder itself when it is a link) go as links, their targets untouched. Nothing is removed when the trash
// cannot take it.
Result<void> trash_workspace_folder(
    platform::RecycleBinAdapter* trash, std::filesystem::path const& workspace);

} // namespace qf::projects
