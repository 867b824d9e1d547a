#pragma once

// The built-in agent catalogue (58 tools, with session and rules defaults for 12 of them), its merge into
// the stored agent targets on every load, and the custom-target rules of the agent commands.

#include "ai/config.h"
#include "ai/host.h"
#include "common/result.h"
#include "open_with/opener.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qf::ai {

struct BuiltinAgentTargetRow {
    char const* id;
    char const* display_name;
    char const* global_skills_dir;
    char const* project_skills_dir;
    char const* global_mcp_path;
    char const* project_mcp_path;
};

struct AgentSessionDefaults {
    std::string global_sessions_dir;
    std::string global_rules_path;
    std::string project_rules_dir;
};

extern std::array<BuiltinAgentTargetRow, 58> const BUILTIN_AGENT_TARGETS;

bool is_builtin_agent_id(std::string_view id);
AgentSessionDefaults builtin_agent_session_defaults(std::string_view id);

// The stored form of a default path for a platform with this separator: unchanged where it is "\";
// where it is "/", "%USERPROFILE%", "%APPDATA%" or "%LOCALAPPDATA%" at the start becomes "~" and
// backslashes become "/".
std::string localize_default_agent_path(std::string_view path, char separator);

// `agent_path_exists` of the skills folder, else of the MCP file.
bool compute_discovered(AiHost const& host, AgentTarget const& target);

// Adds missing built-ins, upgrades older documents, recomputes `discovered`, sorts; the input stays.
AiConfigDocument merge_builtin_agent_targets(AiHost const& host, AiConfigDocument const& document);

// Trimmed, ASCII-lower-cased id of at most 64 bytes of a-z, 0-9, "-", "_", not starting or ending with
// "-". Errors: "AI_AGENT_ID_EMPTY", "AI_AGENT_ID_INVALID".
Result<std::string> validate_agent_id(std::string_view id);

// "custom-" and the display name's ASCII letters and digits, other runs made single dashes.
std::string derive_custom_agent_id(std::string_view display_name);

struct AgentTargetPatch {
    std::optional<std::string> display_name;
    std::optional<bool> enabled;
    std::optional<bool> default_in_projects;
    std::optional<std::string> global_skills_dir;
    std::optional<std::string> project_skills_dir;
    std::optional<std::string> global_mcp_path;
    std::optional<std::string> project_mcp_path;
    std::optional<std::string> global_sessions_dir;
    std::optional<std::string> global_rules_path;
    std::optional<std::string> project_rules_dir;
    std::optional<std::string> mcp_usage_prompt;
};

// The reader's message on a wrong type; members not listed are ignored.
Result<AgentTargetPatch> parse_agent_target_patch(Json const& value);

struct CustomAgentTargetInput : AgentTargetPlaces {
    std::optional<std::string> id;
    std::string display_name;
};

// Changes of the agent commands on a loaded document; each returns the error code of its rules.
Result<void> set_agent_enabled(
    AiHost const& host, AiConfigDocument& document, std::string_view id, bool enabled);
Result<void> set_agent_default_in_projects(
    AiHost const& host, AiConfigDocument& document, std::string_view id, bool value);
Result<void> update_agent_target(
    AiHost const& host, AiConfigDocument& document, std::string_view id, AgentTargetPatch const& patch);
Result<void> upsert_custom_agent_target(
    AiHost const& host, AiConfigDocument& document, CustomAgentTargetInput const& input);
Result<void> remove_custom_agent_target(AiConfigDocument& document, std::string_view id);

// The stored targets with the built-in catalogue merged in again (what is found on this machine now).
Result<void> discover_agent_targets(AiHost const& host, AiConfigDocument& document);

// Opens one of the four user-wide paths of a stored target ("globalSkillsDir", "globalMcpPath",
// "globalSessionsDir", "globalRulesPath") with the default program, once it exists. Errors:
// "AI_AGENT_UNKNOWN", "AI_AGENT_SLOT_UNKNOWN", "AI_AGENT_PATH_EMPTY", "AI_AGENT_PATH_NOT_FOUND".
Result<open_with::OpenResult> open_agent_target_path(
    AiHost const& host, std::string_view id, std::string_view slot);

// What the four user-wide slots of a target name on this machine, by slot name in that order; an empty
// slot has no entry.
std::vector<std::pair<std::string, std::filesystem::path>> used_agent_paths(
    AiHost const& host, AgentTarget const& target);

} // namespace qf::ai
