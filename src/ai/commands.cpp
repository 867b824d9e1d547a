#include "ai/commands.h"

#include "ai/agent_paths.h"
#include "ai/agents.h"
#include "ai/project_ai.h"
#include "ai/providers.h"
#include "ai/store.h"
#include "common/app_paths.h"
#include "common/json_full.h"
#include "ipc/command_table.h"
#include "ipc/runtime.h"
#include "open_with/opener.h"
#include "platform/unicode_space.h"

namespace qf::ai {

namespace {

using ipc::Answer;
using ipc::Args;
using ipc::CallContext;

namespace fs = std::filesystem;

Answer reply_ai_config(Result<AiConfigDocument> document)
{
    if (!document)
        return std::move(document).error();
    return ai_config_json(*document);
}

Answer reply_ai_project_document(Result<AiProjectDocument> document)
{
    if (!document)
        return std::move(document).error();
    return ai_project_document_json(*document);
}

Result<AiConfigDocument> change(std::function<Result<void>(AiConfigDocument&)> const& body)
{
    auto config = QF_TRY(resolve_app_config_dir());
    return change_ai_config(config, body);
}

Result<AiConfigDocument> load()
{
    auto config = QF_TRY(resolve_app_config_dir());
    return load_ai_config(config);
}

Json addon_status()
{
    Json sections = Json::array();
    for (char const* id : { "providers", "agents", "mcp", "skills", "harness" })
        sections.push_back(Json { { "id", id } });
    Json out = Json::object();
    out["layer"] = "ai-addon";
    out["shellVersion"] = 9;
    out["sections"] = std::move(sections);
    return out;
}

// The stored path of one of the four user-wide slots; nullptr for any other slot name.
std::string const* slot_path(AgentTarget const& target, std::string_view slot)
{
    if (slot == "globalSkillsDir")
        return &target.global_skills_dir;
    if (slot == "globalMcpPath")
        return &target.global_mcp_path;
    if (slot == "globalSessionsDir")
        return &target.global_sessions_dir;
    if (slot == "globalRulesPath")
        return &target.global_rules_path;
    return nullptr;
}

Answer open_agent_path(Args const& args)
{
    auto id = QF_TRY(args.required_string("id"));
    auto slot = QF_TRY(args.required_string("slot"));
    auto document = QF_TRY(load());
    auto target = std::find_if(document.agent_targets.begin(), document.agent_targets.end(),
        [&](AgentTarget const& t) { return t.id == id; });
    if (target == document.agent_targets.end())
        return Error { "AI_AGENT_UNKNOWN" };
    auto const* stored = slot_path(*target, slot);
    if (!stored)
        return Error { "AI_AGENT_SLOT_UNKNOWN" };
    auto trimmed = platform::trim_unicode_space(*stored);
    if (trimmed.empty())
        return Error { "AI_AGENT_PATH_EMPTY" };
    auto path = expand_agent_path(trimmed);
    std::error_code ec;
    if (path.empty() || !fs::exists(path, ec) || ec)
        return Error { "AI_AGENT_PATH_NOT_FOUND" };
    auto opened = ipc::Runtime::instance().blocking(
        "ai_agent_target_open_path", [path]() -> Result<open_with::OpenResult> {
            return open_with::open_with_default_handler(path.string());
        });
    if (!opened)
        return std::move(opened).error();
    return open_with::write_open_result(*opened);
}

} // namespace

void register_commands(ipc::CommandTable& table)
{
    table.add_sync(
        "ai_addon_status", [](Args const&, CallContext const&) -> Answer { return addon_status(); });
    auto list_body = [](Args const&, CallContext const&) -> Answer { return reply_ai_config(load()); };
    table.add_sync("ai_agent_targets_list", list_body);
    table.add_sync("ai_providers_list", list_body);
    table.add_sync("ai_mcp_catalog_list", list_body);

    table.add_sync("ai_agent_targets_discover", [](Args const&, CallContext const&) -> Answer {
        return reply_ai_config(change([](AiConfigDocument& d) -> Result<void> {
            d = merge_builtin_agent_targets(d);
            return {};
        }));
    });
    table.add_sync("ai_agent_targets_set_enabled", [](Args const& args, CallContext const&) -> Answer {
        auto id = QF_TRY(args.required_string("id"));
        auto enabled = QF_TRY(args.required_bool("enabled"));
        return reply_ai_config(
            change([&](AiConfigDocument& d) { return set_agent_enabled(d, id, enabled); }));
    });
    table.add_sync(
        "ai_agent_targets_set_default_in_projects", [](Args const& args, CallContext const&) -> Answer {
            auto id = QF_TRY(args.required_string("id"));
            auto value = QF_TRY(args.required_bool("defaultInProjects"));
            return reply_ai_config(
                change([&](AiConfigDocument& d) { return set_agent_default_in_projects(d, id, value); }));
        });
    table.add_sync("ai_agent_targets_update", [](Args const& args, CallContext const&) -> Answer {
        auto id = QF_TRY(args.required_string("id"));
        auto patch = QF_TRY(args.required_record("patch", parse_agent_target_patch));
        return reply_ai_config(
            change([&](AiConfigDocument& d) { return update_agent_target(d, id, patch); }));
    });
    table.add_sync("ai_agent_targets_upsert_custom", [](Args const& args, CallContext const&) -> Answer {
        CustomAgentTargetInput input;
        input.id = QF_TRY(args.optional_string("id"));
        input.display_name = QF_TRY(args.required_string("displayName"));
        input.global_skills_dir = QF_TRY(args.required_string("globalSkillsDir"));
        input.project_skills_dir = QF_TRY(args.required_string("projectSkillsDir"));
        input.global_mcp_path = QF_TRY(args.required_string("globalMcpPath"));
        input.project_mcp_path = QF_TRY(args.required_string("projectMcpPath"));
        input.global_sessions_dir = QF_TRY(args.required_string("globalSessionsDir"));
        input.global_rules_path = QF_TRY(args.required_string("globalRulesPath"));
        input.project_rules_dir = QF_TRY(args.required_string("projectRulesDir"));
        input.mcp_usage_prompt = QF_TRY(args.required_string("mcpUsagePrompt"));
        return reply_ai_config(
            change([&](AiConfigDocument& d) { return upsert_custom_agent_target(d, input); }));
    });
    table.add_sync("ai_agent_targets_remove", [](Args const& args, CallContext const&) -> Answer {
        auto id = QF_TRY(args.required_string("id"));
        return reply_ai_config(
            change([&](AiConfigDocument& d) { return remove_custom_agent_target(d, id); }));
    });
    table.add_async("ai_agent_target_open_path",
        [](Args const& args, CallContext const&) -> Answer { return open_agent_path(args); });

    table.add_sync("ai_skill_deploy_mode_set", [](Args const& args, CallContext const&) -> Answer {
        auto mode = QF_TRY(args.required_string("mode"));
        return reply_ai_config(change([&](AiConfigDocument& d) -> Result<void> {
            d.skill_deploy_mode = normalize_skill_deploy_mode(mode);
            return {};
        }));
    });

    table.add_sync("ai_providers_set_enabled", [](Args const& args, CallContext const&) -> Answer {
        auto id = QF_TRY(args.required_string("id"));
        auto enabled = QF_TRY(args.required_bool("enabled"));
        return reply_ai_config(change([&](AiConfigDocument& d) {
            normalize_ai_providers(d);
            return set_provider_enabled(d, id, enabled);
        }));
    });
    table.add_sync("ai_providers_update", [](Args const& args, CallContext const&) -> Answer {
        auto id = QF_TRY(args.required_string("id"));
        auto patch = QF_TRY(args.required_record("patch", parse_ai_provider_patch));
        return reply_ai_config(change([&](AiConfigDocument& d) {
            normalize_ai_providers(d);
            return update_provider(d, id, patch);
        }));
    });
    table.add_sync("ai_providers_upsert_compatible", [](Args const& args, CallContext const&) -> Answer {
        CompatibleProviderInput input;
        input.id = QF_TRY(args.optional_string("id"));
        input.display_name = QF_TRY(args.required_string("displayName"));
        input.base_url = QF_TRY(args.required_string("baseUrl"));
        input.api_key = QF_TRY(args.required_string("apiKey"));
        input.default_model = QF_TRY(args.required_string("defaultModel"));
        return reply_ai_config(change([&](AiConfigDocument& d) {
            normalize_ai_providers(d);
            return upsert_compatible_provider(d, input);
        }));
    });
    table.add_sync("ai_providers_remove", [](Args const& args, CallContext const&) -> Answer {
        auto id = QF_TRY(args.required_string("id"));
        return reply_ai_config(change([&](AiConfigDocument& d) { return remove_provider(d, id); }));
    });

    table.add_sync("ai_project_ai_get", [](Args const& args, CallContext const&) -> Answer {
        auto workspace = QF_TRY(args.required_string("workspacePath"));
        auto document = QF_TRY(load());
        return reply_ai_project_document(load_ai_project_document(workspace, document.agent_targets));
    });
    table.add_sync("ai_project_ai_set_enabled_agents", [](Args const& args, CallContext const&) -> Answer {
        auto workspace = QF_TRY(args.required_string("workspacePath"));
        auto ids = QF_TRY(args.string_list("enabledAgentIds"));
        auto document = QF_TRY(load());
        return reply_ai_project_document(set_project_enabled_agents(workspace, ids, document.agent_targets));
    });
    table.add_sync("ai_project_ai_dirs", [](Args const& args, CallContext const&) -> Answer {
        auto workspace = QF_TRY(args.required_string("workspacePath"));
        auto document = QF_TRY(load());
        return ai_project_dirs_json(QF_TRY(project_ai_dirs(workspace, document.agent_targets)));
    });
}

} // namespace qf::ai
