#pragma once

// Deploying a library skill into agents' skills folders, as a symbolic link to the library folder or as a
// managed copy marked by "_qfd_deploy.json"; undeploying removes only what deployment makes.

#include "ai/config.h"
#include "ai/host.h"
#include "ai/skills.h"
#include "common/json.h"
#include "common/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qf::ai {

inline constexpr char const* DEPLOY_MARKER_FILE = "_qfd_deploy.json";

struct SkillDeployment {
    std::string skill_name;
    std::string agent_id;
    std::string scope;
    std::string junction_path;
    std::string target_path;
};

struct SkillDeployResult {
    std::string skill_name;
    std::vector<SkillDeployment> deployments;
    std::vector<std::string> skipped;
};

struct ProjectSkillMatch {
    std::string name;
    std::string path;
};

Json skill_deploy_result_json(SkillDeployResult const& result);
Json project_skill_matches_json(std::vector<ProjectSkillMatch> const& matches);

// The marker text: five lines, the name with its double quotes dropped.
std::string deploy_marker_text(std::string_view skill_name);

Result<SkillDeployResult> skills_deploy(AiHost const& host, std::filesystem::path const& config_dir,
    AiConfigDocument const& document, std::string_view skill_name,
    std::optional<std::string> const& project_workspace, bool remove);

// A managed copy is deleted, a link removed as a link (never followed), an empty folder removed; anything
// else is refused.
Result<void> remove_deployed_skill(AiHost const& host, std::filesystem::path const& path);

struct SkillRemoval {
    SkillsLibraryListing listing; // after the removal
    std::vector<SkillDeployment> removed; // the links and managed copies of the skill that went with it
    std::vector<std::string> skipped; // "{agent}: {why}" (or "{agent}@project: …") for what stayed
};

// Removes the skill from the library, then the links into its library folder and the copies whose marker
// names it that deployment placed in agents' skills folders (those it recorded, in either scope, and each
// agent's global folder). Any other folder of the skill's name is left where it is and named in `skipped`.
Result<SkillRemoval> remove_skill_and_deployments(AiHost const& host, std::filesystem::path const& config_dir,
    AiConfigDocument const& document, std::string_view name);

Result<std::vector<ProjectSkillMatch>> search_project_skills(
    AiHost const& host, AiConfigDocument const& document, std::string_view workspace);

// The same on the program's own configuration.
Result<SkillDeployResult> skills_deploy(AiHost const& host, std::string_view skill_name,
    std::optional<std::string> const& project_workspace, bool remove);
Result<std::vector<ProjectSkillMatch>> search_project_skills(AiHost const& host, std::string_view workspace);
Result<SkillRemoval> remove_skill_and_deployments(AiHost const& host, std::string_view name);

} // namespace qf::ai
