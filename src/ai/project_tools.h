#pragma once

// The project AI panel's workspace commands: which MCP servers and skills are deployed into a workspace,
// the agent harness scaffold, and opening the workspace in an IDE.

#include "ai/config.h"
#include "ai/host.h"
#include "common/json.h"
#include "common/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qf::ai {

inline constexpr char const* HARNESS_MARKER = "<!-- qfd-harness -->";

struct ProjectDeployments {
    std::vector<std::string> mcp_ids;
    std::vector<std::string> skill_names;
};
Json project_deployments_json(ProjectDeployments const& deployments);

// What is deployed for every counted agent of the workspace; two empty lists for no workspace.
Result<ProjectDeployments> project_deployments(
    AiConfigDocument const& document, std::string const& workspace);

struct HarnessInitResult {
    std::string workspace_path;
    bool include_sdd { false };
    std::vector<std::string> written;
    std::vector<std::string> skipped;
};
Json harness_init_result_json(HarnessInitResult const& result);

std::string agents_template(std::string_view project_name);
std::string harness_block();
std::string progress_template();

// Creates what is missing and never overwrites; CONTEXT.md is only ever appended to.
Result<HarnessInitResult> harness_init(
    AiHost const& host, std::string_view workspace, bool include_sdd, bool reinforce_context);

struct ProjectEditorOpenResult {
    std::string ide_id;
    std::string opened_path;
    std::string mode;
    bool success { false };
    std::optional<std::string> error;
};
Json project_editor_open_result_json(ProjectEditorOpenResult const& result);

// The editor is resolved and started through the host's programs; the path opened is answered in the normal
// form of its path rules.
Result<ProjectEditorOpenResult> project_open_editor(
    AiHost const& host, std::string_view workspace, std::optional<std::string> const& ide_id);

// The same on the program's own configuration; two empty lists when the trimmed workspace is no folder.
Result<ProjectDeployments> project_deployments(AiHost const& host, std::string const& workspace);

} // namespace qf::ai
