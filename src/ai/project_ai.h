#pragma once

// The per-workspace AI document (<workspace>/.qfd/ai-project.json): which configured agents a workspace
// uses, and the path helpers every deployment into a workspace shares.

#include "ai/config.h"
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

struct AiProjectDocument {
    std::uint32_t schema_version { 1 };
    std::vector<std::string> enabled_agent_ids;
    std::uint64_t updated_at { 0 };
};

struct AiProjectDir {
    std::string name;
    std::string path;
};

// The trimmed path when it names an existing folder; "AI_PROJECT_WORKSPACE_INVALID" otherwise.
Result<std::string> check_ai_project_workspace(std::string_view workspace);

std::vector<std::string> sanitize_enabled_agent_ids(
    std::vector<std::string> const& ids, std::vector<AgentTarget> const& targets);
std::vector<std::string> default_enabled_agent_ids(std::vector<AgentTarget> const& targets);

Result<AiProjectDocument> parse_ai_project_document(std::string_view text);
Json ai_project_document_json(AiProjectDocument const& document);

// Reads the document (ids cleaned against the targets), creating it from the defaults when missing.
Result<AiProjectDocument> load_ai_project_document(
    std::string_view workspace, std::vector<AgentTarget> const& targets);
// The cleaned ids, or the defaults when there is no document; never writes.
Result<std::vector<std::string>> read_ai_project_document(
    std::string_view workspace, std::vector<AgentTarget> const& targets);
Result<void> write_ai_project_document(std::string_view workspace, AiProjectDocument const& document);

// The enabled targets, in configuration order, that the workspace's document names.
Result<std::vector<AgentTarget>> enabled_agents_for_project(
    std::vector<AgentTarget> const& targets, std::string_view workspace);

// One agent a deploy reaches and the place its files go there. Where the agent's record names no place,
// `skip` says so ("<id>: empty project skills dir") and `path` is empty.
struct DeployPlace {
    AgentTarget agent;
    std::filesystem::path path;
    std::string skip;
};

// What differs between the deploys of skills and of MCP servers: the record fields naming the place, their
// name in a skip message, and the two error codes.
struct DeployPlaceRules {
    std::string AgentTarget::*project_place;
    std::string AgentTarget::*global_place;
    std::string_view place_name;
    std::string_view none_enabled;
    std::string_view workspace_invalid;
};

// The places of a deploy, in configuration order: for a workspace, the agents enabled for it with their
// place inside it (the workspace must be a folder unless `remove`); otherwise every enabled agent with its
// global place expanded. An error where no agent is enabled.
Result<std::vector<DeployPlace>> deploy_places(AiHost const& host, std::vector<AgentTarget> const& targets,
    std::optional<std::string> const& project_workspace, bool remove, DeployPlaceRules const& rules);

// The workspace joined with each non-empty, non-"." segment of `relative` (split at "/" and "\").
std::filesystem::path join_workspace_path(std::string_view workspace, std::string_view relative);
std::string normalize_os_path(platform::PathRules const& rules, std::filesystem::path const& path);

// The command bodies, on a loaded configuration.
Result<AiProjectDocument> set_project_enabled_agents(
    std::string_view workspace, std::vector<std::string> const& ids, std::vector<AgentTarget> const& targets);
Result<std::vector<AiProjectDir>> project_ai_dirs(
    AiHost const& host, std::string_view workspace, std::vector<AgentTarget> const& targets);
Json ai_project_dirs_json(std::vector<AiProjectDir> const& dirs);

// The same on the program's own configuration.
Result<AiProjectDocument> load_ai_project_document(AiHost const& host, std::string_view workspace);
Result<AiProjectDocument> set_project_enabled_agents(
    AiHost const& host, std::string_view workspace, std::vector<std::string> const& ids);
Result<std::vector<AiProjectDir>> project_ai_dirs(AiHost const& host, std::string_view workspace);

} // namespace qf::ai
