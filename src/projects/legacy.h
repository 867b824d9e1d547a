#pragma once

// The legacy projects document "projects.json" (every project in one file) and its one-time migration
// into workspaces. The program never writes that document; a successful migration moves it aside.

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
}

namespace qf::projects {

struct LegacyLink {
    std::string id;
    std::string path;
    std::string label;
    std::string kind;
    std::uint64_t added_at { 0 };
};

struct LegacyProject {
    std::string id;
    std::string name;
    std::string description;
    std::optional<std::string> work_group_id;
    std::vector<LegacyLink> workspace_links;
    std::size_t task_count { 0 };
    std::string context_notes;
    std::uint64_t created_at { 0 };
    std::uint64_t updated_at { 0 };
};

struct UserProjects {
    std::vector<LegacyProject> projects;
    std::optional<std::string> active_project_id;
};

// Strict reading first; when it fails anywhere, a lenient reading that salvages each project. Errors:
// "projects JSON must be an object", "projects field must be an array", "legacy project must be an object".
Result<UserProjects> read_legacy_projects(Json const& value);
UserProjects normalize_legacy_projects(UserProjects projects);

// Does nothing without "projects.json". Progress is kept beside the document while it runs, so a run that
// stopped part-way continues with the workspaces it already made instead of making them again. The caller
// holds the projects-index lock.
Result<void> migrate_legacy_projects(
    platform::PathRules const& rules, std::filesystem::path const& config_dir, std::string_view setting);
Result<std::filesystem::path> archive_legacy_projects_file(std::filesystem::path const& config_dir);

} // namespace qf::projects
