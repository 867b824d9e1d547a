/*
 * Converts the AI configuration between JSON text and the structs of the header. Reading goes from
 * text to a JSON value, then through one reader per record type, and the first failing field ends
 * the whole read. Writing runs the other way through one builder per record, with two outcomes for
 * provider keys: plain in the reply form, protected in the file form. Readers and builders share
 * no table of names, so a field added, renamed or moved has to be changed on both sides.
 */
#include "ai/config.h"

#include "common/json_full.h"
#include "common/json_record.h"
#include "common/strict_json.h"
#include "common/text.h"
#include "ipc/answers.h"
#include "settings/secret_box.h"

#include <chrono>

namespace qf::ai {

namespace {

using json_record::list_of;
using json_record::read_bool;
using json_record::read_string;
using json_record::read_u32;
using json_record::read_u64;
using json_record::RecordView;

// Reads one entry of `agentTargets`. The number given with each field is its position in the
// record, and 16 is their count, so a new field means adjusting both. The last argument of `open`
// equals the position of the first field that may be absent: 4, `defaultInProjects`. Such fields
// go through `field_or` with a fallback; one read with `field` makes the document fail when it is
// missing.
Result<AgentTarget> read_agent_target(Json const& value)
{
    auto view = QF_TRY(RecordView::open(value, "struct AgentTarget", 16, 4));
    AgentTarget t;
    t.id = QF_TRY(view.field(0, "id", read_string));
    t.display_name = QF_TRY(view.field(1, "displayName", read_string));
    t.kind = QF_TRY(view.field(2, "kind", read_string));
    t.enabled = QF_TRY(view.field(3, "enabled", read_bool));
    t.default_in_projects = QF_TRY(view.field_or(4, "defaultInProjects", read_bool, false));
    t.discovered = QF_TRY(view.field(5, "discovered", read_bool));
    t.global_skills_dir = QF_TRY(view.field(6, "globalSkillsDir", read_string));
    t.project_skills_dir = QF_TRY(view.field(7, "projectSkillsDir", read_string));
    t.global_mcp_path = QF_TRY(view.field(8, "globalMcpPath", read_string));
    t.project_mcp_path = QF_TRY(view.field(9, "projectMcpPath", read_string));
    t.global_sessions_dir = QF_TRY(view.field_or(10, "globalSessionsDir", read_string, std::string()));
    t.global_rules_path = QF_TRY(view.field_or(11, "globalRulesPath", read_string, std::string()));
    t.project_rules_dir = QF_TRY(view.field_or(12, "projectRulesDir", read_string, std::string()));
    t.mcp_usage_prompt = QF_TRY(view.field(13, "mcpUsagePrompt", read_string));
    t.created_at = QF_TRY(view.field(14, "createdAt", read_u64));
    t.updated_at = QF_TRY(view.field(15, "updatedAt", read_u64));
    return t;
}

Result<McpCatalogEntry> read_mcp_entry(Json const& value)
{
    auto view = QF_TRY(RecordView::open(value, "struct McpCatalogEntry", 5));
    McpCatalogEntry e;
    e.id = QF_TRY(view.field(0, "id", read_string));
    e.display_name = QF_TRY(view.field(1, "displayName", read_string));
    e.server_json = QF_TRY(view.field(2, "serverJson", read_string));
    e.created_at = QF_TRY(view.field(3, "createdAt", read_u64));
    e.updated_at = QF_TRY(view.field(4, "updatedAt", read_u64));
    return e;
}

// `had_plain_key` is only ever raised here, never cleared, so one flag can be handed to the reader
// for a whole list and tells whether at least one provider had a plain key.
Result<AiProvider> read_provider(Json const& value, bool& had_plain_key)
{
    auto view = QF_TRY(RecordView::open(value, "struct AiProvider", 9));
    AiProvider p;
    p.id = QF_TRY(view.field(0, "id", read_string));
    p.display_name = QF_TRY(view.field(1, "displayName", read_string));
    p.kind = QF_TRY(view.field(2, "kind", read_string));
    p.enabled = QF_TRY(view.field(3, "enabled", read_bool));
    p.base_url = QF_TRY(view.field(4, "baseUrl", read_string));
    auto stored_key = QF_TRY(view.field(5, "apiKey", read_string));
    // The stored text itself decides which way to go. A protected key that cannot be turned back
    // leaves the flag alone, since nothing was stored in the clear.
    if (settings::is_protected_value(stored_key)) {
        // A key protected for another user or machine cannot be turned back: it reads as empty and the
        // rest of the document stays usable.
        p.api_key = settings::unprotect_secret(stored_key).value_or(std::string());
    } else {
        // An empty key means the provider has none, so it does not count as stored in the clear.
        if (!stored_key.empty())
            had_plain_key = true;
        p.api_key = std::move(stored_key);
    }
    p.default_model = QF_TRY(view.field(6, "defaultModel", read_string));
    p.created_at = QF_TRY(view.field(7, "createdAt", read_u64));
    p.updated_at = QF_TRY(view.field(8, "updatedAt", read_u64));
    return p;
}

Json mcp_entry_json(McpCatalogEntry const& e)
{
    Json out = Json::object();
    out["id"] = e.id;
    out["displayName"] = e.display_name;
    out["serverJson"] = e.server_json;
    out["createdAt"] = e.created_at;
    out["updatedAt"] = e.updated_at;
    return out;
}

// The key text comes in separately and `p.api_key` is not read here: the caller decides whether
// the plain or the protected form is written.
Json provider_json(AiProvider const& p, std::string const& stored_key)
{
    Json out = Json::object();
    out["id"] = p.id;
    out["displayName"] = p.display_name;
    out["kind"] = p.kind;
    out["enabled"] = p.enabled;
    out["baseUrl"] = p.base_url;
    out["apiKey"] = stored_key;
    out["defaultModel"] = p.default_model;
    out["createdAt"] = p.created_at;
    out["updatedAt"] = p.updated_at;
    return out;
}

// The providers arrive already built because the two output forms differ only in their keys. The
// schema version is written as the document carries it, not taken from the constant.
Json document_json(AiConfigDocument const& d, Json providers)
{
    Json out = Json::object();
    out["schemaVersion"] = d.schema_version;
    out["agentTargets"] = ipc::list_json(d.agent_targets, agent_target_json);
    out["skillsLibraryRoot"] = d.skills_library_root;
    out["mcpCatalog"] = ipc::list_json(d.mcp_catalog, mcp_entry_json);
    out["aiProviders"] = std::move(providers);
    out["skillDeployMode"] = d.skill_deploy_mode;
    return out;
}

} // namespace

// Writes all 16 keys, empty strings included, so its output also satisfies the required fields of
// `read_agent_target`. The inherited places are written flat, beside the target's own fields.
Json agent_target_json(AgentTarget const& t)
{
    Json out = Json::object();
    out["id"] = t.id;
    out["displayName"] = t.display_name;
    out["kind"] = t.kind;
    out["enabled"] = t.enabled;
    out["defaultInProjects"] = t.default_in_projects;
    out["discovered"] = t.discovered;
    out["globalSkillsDir"] = t.global_skills_dir;
    out["projectSkillsDir"] = t.project_skills_dir;
    out["globalMcpPath"] = t.global_mcp_path;
    out["projectMcpPath"] = t.project_mcp_path;
    out["globalSessionsDir"] = t.global_sessions_dir;
    out["globalRulesPath"] = t.global_rules_path;
    out["projectRulesDir"] = t.project_rules_dir;
    out["mcpUsagePrompt"] = t.mcp_usage_prompt;
    out["createdAt"] = t.created_at;
    out["updatedAt"] = t.updated_at;
    return out;
}

// Only `schemaVersion` and `agentTargets` must be present; the other four fields have fallbacks.
// The 2 passed to `open` is the position of the first of these, `skillsLibraryRoot`.
Result<ParsedAiConfig> parse_ai_config(std::string_view text)
{
    auto root = QF_TRY(read_json_value(text, { .messages = JsonMessages::Library }));
    auto view = QF_TRY(RecordView::open(root, "struct AiConfigDocument", 6, 2));
    ParsedAiConfig parsed;
    auto& d = parsed.document;
    d.schema_version = QF_TRY(view.field(0, "schemaVersion", read_u32));
    d.agent_targets = QF_TRY(view.field(1, "agentTargets", list_of(read_agent_target)));
    d.skills_library_root = QF_TRY(view.field_or(2, "skillsLibraryRoot", read_string, std::string()));
    d.mcp_catalog
        = QF_TRY(view.field_or(3, "mcpCatalog", list_of(read_mcp_entry), std::vector<McpCatalogEntry> {}));
    // The list reader takes a function of one argument, so the flag reaches `read_provider` by
    // capture. It refers into `parsed`, which outlives the read.
    bool& plain = parsed.had_plain_key;
    d.ai_providers = QF_TRY(view.field_or(4, "aiProviders",
        list_of([&plain](Json const& item) { return read_provider(item, plain); }),
        std::vector<AiProvider> {}));
    // The text is kept as stored; normalising happens only in `set_skill_deploy_mode`. A document
    // without the field gets "junction", the same value the struct starts with.
    d.skill_deploy_mode = QF_TRY(view.field_or(5, "skillDeployMode", read_string, std::string("junction")));
    return parsed;
}

// Carries the provider keys in the clear, so the result must not be used as file content;
// `serialize_ai_config_file` is the form for that.
Json ai_config_json(AiConfigDocument const& document)
{
    Json providers = Json::array();
    for (auto const& p : document.ai_providers)
        providers.push_back(provider_json(p, p.api_key));
    return document_json(document, std::move(providers));
}

std::string serialize_ai_config(AiConfigDocument const& document) { return ai_config_json(document).dump(); }

Result<std::string> serialize_ai_config_file(AiConfigDocument const& document)
{
    Json providers = Json::array();
    for (auto const& p : document.ai_providers) {
        std::string stored;
        // An empty key skips protection and is written as "", which reads back as empty without
        // raising the plain-key flag.
        if (!p.api_key.empty()) {
            // One key that cannot be protected fails the whole document. Falling back to the plain
            // text would put the key in the file in the clear.
            auto protected_key = settings::protect_secret(p.api_key);
            if (!protected_key)
                return Error { "Failed to serialize AI config: " + protected_key.error().message };
            stored = std::move(*protected_key);
        }
        providers.push_back(provider_json(p, stored));
    }
    // `dump` throws when a string is not valid UTF-8; the catch turns that into an error result
    // like the other failures here.
    try {
        return document_json(document, std::move(providers)).dump(2);
    } catch (nlohmann::json::exception const& e) {
        return Error { std::string("Failed to serialize AI config: ") + e.what() };
    }
}

// Total over its input: " Copy " gives "copy", while "symlink" and an empty text both give
// "junction".
std::string normalize_skill_deploy_mode(std::string_view mode)
{
    return ascii_lower(qf::trim_unicode_space(mode)) == "copy" ? "copy" : "junction";
}

// Unknown text is no error, because normalising maps it to "junction"; the result is a success for
// every input.
Result<void> set_skill_deploy_mode(AiConfigDocument& document, std::string_view mode)
{
    document.skill_deploy_mode = normalize_skill_deploy_mode(mode);
    return {};
}

std::uint64_t now_unix_millis()
{
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
                  .count();
    // Without the test a negative count would wrap in the unsigned type: -5 would become
    // 18446744073709551611.
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

} // namespace qf::ai
