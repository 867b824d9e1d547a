#pragma once

// Harvesting what installed agents already have: MCP servers from an agent's user-wide MCP file into the
// catalog, skill folders from its user-wide skills folder into the library.

#include "ai/config.h"
#include "ai/host.h"
#include "ai/mcp.h"
#include "ai/skills.h"
#include "common/json.h"
#include "common/result.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qf::ai {

struct HarvestMcpCandidate {
    std::string id;
    std::string display_name;
    std::string server_json;
    bool already_in_catalog { false };
    std::string source_agent_id;
};

struct HarvestMcpScanResult {
    std::string agent_id;
    std::string source_path;
    std::vector<HarvestMcpCandidate> candidates;
};

Json harvest_mcp_scan_json(HarvestMcpScanResult const& result);
Result<HarvestMcpCandidate> parse_harvest_mcp_candidate(Json const& value);
Result<HarvestMcpScanResult> harvest_mcp_scan(
    AiHost const& host, AiConfigDocument const& document, std::string_view agent_id);
// Checks every candidate's agent first; then upserts the candidates whose ids are free.
Result<McpImportResult> harvest_mcp_import(
    AiConfigDocument& document, std::vector<HarvestMcpCandidate> const& candidates);

struct HarvestSkillCandidate {
    std::string name;
    std::string path;
    bool already_in_library { false };
    std::string source_agent_id;
};

struct HarvestSkillScanResult {
    std::string agent_id;
    std::string source_path;
    std::vector<HarvestSkillCandidate> candidates;
};

struct HarvestSkillImportResult {
    SkillsLibraryListing listing;
    std::vector<std::string> imported;
    std::vector<std::string> skipped;
};

Json harvest_skill_scan_json(HarvestSkillScanResult const& result);
Result<HarvestSkillCandidate> parse_harvest_skill_candidate(Json const& value);
Result<HarvestSkillScanResult> harvest_skills_scan(AiHost const& host,
    std::filesystem::path const& config_dir, AiConfigDocument const& document, std::string_view agent_id);
Result<HarvestSkillImportResult> harvest_skills_import(AiHost const& host,
    std::filesystem::path const& config_dir, AiConfigDocument const& document,
    std::vector<HarvestSkillCandidate> const& candidates);

// The same on the program's own configuration.
Result<HarvestMcpScanResult> harvest_mcp_scan(AiHost const& host, std::string_view agent_id);
Result<HarvestSkillScanResult> harvest_skills_scan(AiHost const& host, std::string_view agent_id);
Result<HarvestSkillImportResult> harvest_skills_import(
    AiHost const& host, std::vector<HarvestSkillCandidate> const& candidates);

} // namespace qf::ai
