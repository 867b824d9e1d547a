#pragma once

// The AI configuration document: agent targets, the skills library location and deploy mode, the MCP
// server catalog and the AI provider records. Read strictly (exact keys, strict types, no repair) and
// written whole with every field in a fixed order.

#include "common/json.h"
#include "common/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qf::ai {

inline constexpr std::uint32_t AI_CONFIG_SCHEMA_VERSION = 4;
inline constexpr char const* AI_CONFIG_FILE = "ai-config.json";

// An agent target's places and its prompt: what a custom target is entered with beside its name.
struct AgentTargetPlaces {
    std::string global_skills_dir;
    std::string project_skills_dir;
    std::string global_mcp_path;
    std::string project_mcp_path;
    std::string global_sessions_dir;
    std::string global_rules_path;
    std::string project_rules_dir;
    std::string mcp_usage_prompt;
    bool operator==(AgentTargetPlaces const&) const = default;
};

struct AgentTarget : AgentTargetPlaces {
    std::string id;
    std::string display_name;
    std::string kind;
    bool enabled { false };
    bool default_in_projects { false };
    bool discovered { false };
    std::uint64_t created_at { 0 };
    std::uint64_t updated_at { 0 };
    bool operator==(AgentTarget const&) const = default;
};

struct McpCatalogEntry {
    std::string id;
    std::string display_name;
    std::string server_json;
    std::uint64_t created_at { 0 };
    std::uint64_t updated_at { 0 };
    bool operator==(McpCatalogEntry const&) const = default;
};

struct AiProvider {
    std::string id;
    std::string display_name;
    std::string kind;
    bool enabled { false };
    std::string base_url;
    std::string api_key; // plain in memory; protected in the file
    std::string default_model;
    std::uint64_t created_at { 0 };
    std::uint64_t updated_at { 0 };
    bool operator==(AiProvider const&) const = default;
};

struct AiConfigDocument {
    std::uint32_t schema_version { AI_CONFIG_SCHEMA_VERSION };
    std::vector<AgentTarget> agent_targets;
    std::string skills_library_root;
    std::vector<McpCatalogEntry> mcp_catalog;
    std::vector<AiProvider> ai_providers;
    std::string skill_deploy_mode { "junction" };
    bool operator==(AiConfigDocument const&) const = default;
};

// What a read found besides the document.
struct ParsedAiConfig {
    AiConfigDocument document;
    // A non-empty key was stored in the clear (a hand edit or an older file): the next save protects it.
    bool had_plain_key { false };
};

// The reading rules; the error is the reader's description ("missing field `agentTargets`", …). Protected
// keys are turned back; a protected key that cannot be turned back reads as empty.
Result<ParsedAiConfig> parse_ai_config(std::string_view text);

// The reply form: compact, keys in document order, keys plain.
Json ai_config_json(AiConfigDocument const& document);
std::string serialize_ai_config(AiConfigDocument const& document);

// The file form: two-space indentation, non-empty keys protected, no line break at the end.
Result<std::string> serialize_ai_config_file(AiConfigDocument const& document);

// "copy" when the trimmed, ASCII-lower-cased text is exactly "copy"; "junction" otherwise.
std::string normalize_skill_deploy_mode(std::string_view mode);
// Stores the normalised mode in the document.
Result<void> set_skill_deploy_mode(AiConfigDocument& document, std::string_view mode);

// Milliseconds since 1970-01-01 UTC; 0 when the clock reads earlier.
std::uint64_t now_unix_millis();

// The record with this id among the document's agent targets or providers, or nullptr.
template<class Record> Record* find_record(std::vector<Record>& records, std::string_view id)
{
    for (auto& r : records)
        if (r.id == id)
            return &r;
    return nullptr;
}

// Runs `change` on the record with this id; the error `unknown` where there is none.
template<class Record, class Change>
Result<void> change_record(
    std::vector<Record>& records, std::string_view id, char const* unknown, Change change)
{
    auto* record = find_record(records, id);
    if (!record)
        return Error { unknown };
    return change(*record);
}

Json agent_target_json(AgentTarget const& target);

} // namespace qf::ai
