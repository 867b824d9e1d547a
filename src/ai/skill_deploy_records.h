#pragma once

// What skill deployment made, kept in "ai-skill-deployments.json" in the configuration folder: one entry
// per folder placed in an agent's skills folder (a link into the library or a marked copy), in either
// scope. Removing a skill from the library reads it to find the project folders it was deployed to.

#include "common/result.h"

#include <filesystem>
#include <string>
#include <vector>

namespace qf::ai {

inline constexpr char const* SKILL_DEPLOYS_FILE = "ai-skill-deployments.json";

struct SkillDeployRecord {
    std::string skill_name;
    std::string agent_id;
    std::string scope; // "global" or "project"
    std::string path; // the deployed folder, as deployment reported it
    std::string mode; // "junction" or "copy"

    bool operator==(SkillDeployRecord const&) const = default;
};

// The entries in file order; none when the file is missing. A damaged file is kept aside (and counts as
// empty); a file that cannot be read is an error.
Result<std::vector<SkillDeployRecord>> load_skill_deploy_records(std::filesystem::path const& config_dir);

// In one locked read–change–write: entries whose path is in `drop_paths` go, then each of `add` replaces
// the entry of its path or is appended.
Result<void> update_skill_deploy_records(std::filesystem::path const& config_dir,
    std::vector<SkillDeployRecord> const& add, std::vector<std::string> const& drop_paths);

} // namespace qf::ai
