#pragma once

// The skills library: one folder of skill folders (each holding a SKILL.md), its location, listing,
// import by copy, and removal.

#include "ai/host.h"
#include "common/json.h"
#include "common/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qf::ai {

struct LibrarySkill {
    std::string name;
    std::string path;
    std::string manifest_path;
    std::uint64_t imported_at { 0 };
};

struct SkillsLibraryListing {
    std::string root;
    std::vector<LibrarySkill> skills;
};

Json library_skill_json(LibrarySkill const& skill);
Json skills_library_listing_json(SkillsLibraryListing const& listing);

// The configured root expanded, or <config>/.agents/skills when it is blank; not created.
std::filesystem::path skills_library_root(
    AiHost const& host, std::filesystem::path const& config_dir, std::string_view configured);

Result<SkillsLibraryListing> resolve_skills_library(
    AiHost const& host, std::filesystem::path const& config_dir, std::string_view configured);
Result<std::vector<LibrarySkill>> list_skill_dirs(AiHost const& host, std::filesystem::path const& root);

// The trimmed name; "AI_SKILL_NAME_INVALID" for "", ".", ".." and names holding / \ : * ? " < > |.
Result<std::string> validate_skill_name(std::string_view name);
// The folder's SKILL.md (a file, links followed), else "AI_SKILL_MANIFEST_MISSING".
Result<std::filesystem::path> require_skill_manifest(std::filesystem::path const& folder);

// How a copy meets a file already at the destination, and the message for a folder it cannot create.
struct SkillCopyMode {
    std::filesystem::copy_options files { std::filesystem::copy_options::none };
    char const* create_failed { "Failed to create skill dir: " };
};

// Copies a tree; links are neither copied nor followed, nor are sockets, pipes and devices.
Result<void> copy_skill_folder(
    std::filesystem::path const& source, std::filesystem::path const& dest, SkillCopyMode const& mode = {});

struct ImportedSkill {
    SkillsLibraryListing listing;
    LibrarySkill skill;
};
Result<ImportedSkill> import_skill(AiHost const& host, std::filesystem::path const& config_dir,
    std::string_view configured, std::string_view source_path, std::optional<std::string> const& name);

Result<SkillsLibraryListing> remove_library_skill(AiHost const& host, std::filesystem::path const& config_dir,
    std::string_view configured, std::string_view name);

// The stored form of a new root ("" for none or blank); "AI_SKILL_ROOT_INVALID" for an existing non-folder.
Result<std::string> skills_root_setting(AiHost const& host, std::optional<std::string> const& root);

// The same on the library of the program's own configuration folder; setting the root saves it.
Result<SkillsLibraryListing> resolve_skills_library(AiHost const& host);
Result<SkillsLibraryListing> set_skills_library_root(
    AiHost const& host, std::optional<std::string> const& root);
Result<ImportedSkill> import_skill(
    AiHost const& host, std::string_view source_path, std::optional<std::string> const& name);

} // namespace qf::ai
