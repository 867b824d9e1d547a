#include "ai/commands.h"

#include "ai/agent_paths.h"
#include "ai/agents.h"
#include "ai/harvest.h"
#include "ai/host.h"
#include "ai/mcp.h"
#include "ai/project_ai.h"
#include "ai/project_tools.h"
#include "ai/providers.h"
#include "ai/skill_deploy.h"
#include "ai/skills.h"
#include "ai/store.h"
#include "common/app_paths.h"
#include "common/json_full.h"
#include "common/json_record.h"
#include "common/text.h"
#include "ipc/command_table.h"
#include "ipc/runtime.h"
#include "open_with/opener.h"
#include "platform/platform_adapter.h"

#include <array>

namespace qf::ai {

namespace {

using ipc::Answer;
using ipc::Args;
using ipc::CallContext;

namespace fs = std::filesystem;

Answer reply_ai_project_document(Result<AiProjectDocument> document)
{
    if (!document)
        return std::move(document).error();
    return ai_project_document_json(*document);
}

Result<AiConfigDocument> change(
    AiHost const& host, std::function<Result<void>(AiConfigDocument&)> const& body)
{
    auto config = QF_TRY(resolve_app_config_dir());
    return change_ai_config(host, config, body);
}

// A change whose body also yields a value: the saved configuration and that value.
template<class T>
Result<std::pair<AiConfigDocument, T>> change_yielding(
    AiHost const& host, fs::path const& config, std::function<Result<T>(AiConfigDocument&)> const& body)
{
    T yielded {};
    auto saved = change_ai_config(host, config, [&](AiConfigDocument& d) -> Result<void> {
        yielded = QF_TRY(body(d));
        return {};
    });
    if (!saved)
        return std::move(saved).error();
    return std::pair { std::move(saved).value(), std::move(yielded) };
}

// The stored path of one of the four user-wide slots; nullptr for any other
// slot name.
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

constexpr std::array<std::string_view, 4> GLOBAL_SLOTS { "globalSkillsDir", "globalMcpPath",
    "globalSessionsDir", "globalRulesPath" };

// The document, each agent target with the paths its four user-wide slots name on this machine
// ("usedPaths"): the stored "~/.config/…" is under $XDG_CONFIG_HOME when that is set, and the views show
// the file that is read and written, not only the text that is kept. An empty slot has no entry.
Json ai_config_reply_json(AiHost const& host, AiConfigDocument const& document)
{
    auto out = ai_config_json(document);
    auto& targets = out["agentTargets"];
    for (size_t i = 0; i < document.agent_targets.size() && i < targets.size(); ++i) {
        Json used = Json::object();
        for (auto slot : GLOBAL_SLOTS)
            if (auto path = expand_agent_path(host, *slot_path(document.agent_targets[i], slot));
                !path.empty())
                used[std::string(slot)] = path_to_utf8(path);
        targets[i]["usedPaths"] = std::move(used);
    }
    return out;
}

Answer reply_ai_config(AiHost const& host, Result<AiConfigDocument> document)
{
    if (!document)
        return std::move(document).error();
    return ai_config_reply_json(host, *document);
}

// An import into the catalog, saved: [the configuration, what was added, skipped and refused].
Answer import_answer(
    AiHost const& host, std::function<Result<McpImportResult>(AiConfigDocument&)> const& import)
{
    auto config = QF_TRY(resolve_app_config_dir());
    auto [saved, result] = QF_TRY(change_yielding(host, config, import));
    return Json::array({ ai_config_reply_json(host, saved), mcp_import_result_json(result) });
}

Result<AiConfigDocument> load(AiHost const& host)
{
    auto config = QF_TRY(resolve_app_config_dir());
    return load_ai_config(host, config);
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

Answer open_agent_path(AiHost const& host, Args const& args)
{
    auto id = QF_TRY(args.required_string("id"));
    auto slot = QF_TRY(args.required_string("slot"));
    auto document = QF_TRY(load(host));
    auto target = std::find_if(document.agent_targets.begin(), document.agent_targets.end(),
        [&](AgentTarget const& t) { return t.id == id; });
    if (target == document.agent_targets.end())
        return Error { "AI_AGENT_UNKNOWN" };
    auto const* stored = slot_path(*target, slot);
    if (!stored)
        return Error { "AI_AGENT_SLOT_UNKNOWN" };
    auto trimmed = qf::trim_unicode_space(*stored);
    if (trimmed.empty())
        return Error { "AI_AGENT_PATH_EMPTY" };
    auto path = expand_agent_path(host, trimmed);
    std::error_code ec;
    if (path.empty() || !fs::exists(path, ec) || ec)
        return Error { "AI_AGENT_PATH_NOT_FOUND" };
    auto opened = ipc::Runtime::instance().run_here(
        "ai_agent_target_open_path", [path]() -> Result<open_with::OpenResult> {
            return open_with::open_with_default_handler(path.string());
        });
    if (!opened)
        return std::move(opened).error();
    return open_with::write_open_result(*opened);
}

} // namespace

void register_commands(ipc::CommandTable& table, AiHost host)
{
    table.add_sync(
        "ai_addon_status", [](Args const&, CallContext const&) -> Answer { return addon_status(); });
    auto list_body
        = [host](Args const&, CallContext const&) -> Answer { return reply_ai_config(host, load(host)); };
    table.add_sync("ai_agent_targets_list", list_body);
    table.add_sync("ai_providers_list", list_body);
    table.add_sync("ai_mcp_catalog_list", list_body);

    table.add_sync("ai_agent_targets_discover", [host](Args const&, CallContext const&) -> Answer {
        return reply_ai_config(host, change(host, [&](AiConfigDocument& d) -> Result<void> {
            d = merge_builtin_agent_targets(host, d);
            return {};
        }));
    });
    table.add_sync("ai_agent_targets_set_enabled", [host](Args const& args, CallContext const&) -> Answer {
        auto id = QF_TRY(args.required_string("id"));
        auto enabled = QF_TRY(args.required_bool("enabled"));
        return reply_ai_config(
            host, change(host, [&](AiConfigDocument& d) { return set_agent_enabled(host, d, id, enabled); }));
    });
    table.add_sync(
        "ai_agent_targets_set_default_in_projects", [host](Args const& args, CallContext const&) -> Answer {
            auto id = QF_TRY(args.required_string("id"));
            auto value = QF_TRY(args.required_bool("defaultInProjects"));
            return reply_ai_config(host, change(host, [&](AiConfigDocument& d) {
                return set_agent_default_in_projects(host, d, id, value);
            }));
        });
    table.add_sync("ai_agent_targets_update", [host](Args const& args, CallContext const&) -> Answer {
        auto id = QF_TRY(args.required_string("id"));
        auto patch = QF_TRY(args.required_record("patch", parse_agent_target_patch));
        return reply_ai_config(
            host, change(host, [&](AiConfigDocument& d) { return update_agent_target(host, d, id, patch); }));
    });
    table.add_sync("ai_agent_targets_upsert_custom", [host](Args const& args, CallContext const&) -> Answer {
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
        return reply_ai_config(host,
            change(host, [&](AiConfigDocument& d) { return upsert_custom_agent_target(host, d, input); }));
    });
    table.add_sync("ai_agent_targets_remove", [host](Args const& args, CallContext const&) -> Answer {
        auto id = QF_TRY(args.required_string("id"));
        return reply_ai_config(
            host, change(host, [&](AiConfigDocument& d) { return remove_custom_agent_target(d, id); }));
    });
    table.add_async("ai_agent_target_open_path",
        [host](Args const& args, CallContext const&) -> Answer { return open_agent_path(host, args); });

    table.add_sync("ai_skill_deploy_mode_set", [host](Args const& args, CallContext const&) -> Answer {
        auto mode = QF_TRY(args.required_string("mode"));
        return reply_ai_config(host, change(host, [&](AiConfigDocument& d) -> Result<void> {
            d.skill_deploy_mode = normalize_skill_deploy_mode(mode);
            return {};
        }));
    });

    table.add_sync("ai_mcp_catalog_upsert", [host](Args const& args, CallContext const&) -> Answer {
        auto id = QF_TRY(args.optional_string("id"));
        auto name = QF_TRY(args.required_string("displayName"));
        auto server = QF_TRY(args.required_string("serverJson"));
        return reply_ai_config(host,
            change(host, [&](AiConfigDocument& d) { return upsert_mcp_catalog_entry(d, id, name, server); }));
    });
    table.add_sync("ai_mcp_catalog_remove", [host](Args const& args, CallContext const&) -> Answer {
        auto id = QF_TRY(args.required_string("id"));
        return reply_ai_config(
            host, change(host, [&](AiConfigDocument& d) { return remove_mcp_catalog_entry(d, id); }));
    });
    table.add_sync("ai_mcp_catalog_import", [host](Args const& args, CallContext const&) -> Answer {
        auto path = QF_TRY(args.required_string("path"));
        return import_answer(host, [&](AiConfigDocument& d) { return import_mcp_servers_file(d, path); });
    });
    auto deploy_body = [host](bool remove) {
        return [host, remove](Args const& args, CallContext const&) -> Answer {
            auto entry = QF_TRY(args.required_string("entryId"));
            auto workspace = QF_TRY(args.optional_string("projectWorkspace"));
            auto document = QF_TRY(load(host));
            return mcp_deploy_result_json(QF_TRY(mcp_deploy(host, document, entry, workspace, remove)));
        };
    };
    table.add_sync("ai_mcp_deploy", deploy_body(false));
    table.add_sync("ai_mcp_undeploy", deploy_body(true));

    table.add_sync("ai_skills_library_get", [host](Args const&, CallContext const&) -> Answer {
        auto config = QF_TRY(resolve_app_config_dir());
        auto document = QF_TRY(load_ai_config(host, config));
        return skills_library_listing_json(
            QF_TRY(resolve_skills_library(host, config, document.skills_library_root)));
    });
    table.add_sync("ai_skills_library_set_root", [host](Args const& args, CallContext const&) -> Answer {
        auto root = QF_TRY(args.optional_string("root"));
        auto config = QF_TRY(resolve_app_config_dir());
        auto changed = change_yielding<SkillsLibraryListing>(
            host, config, [&](AiConfigDocument& d) -> Result<SkillsLibraryListing> {
                d.skills_library_root = QF_TRY(skills_root_setting(host, root));
                return resolve_skills_library(host, config, d.skills_library_root);
            });
        if (!changed)
            return std::move(changed).error();
        return skills_library_listing_json(changed->second);
    });
    table.add_async("ai_skills_import", [host](Args const& args, CallContext const&) -> Answer {
        auto source = QF_TRY(args.required_string("sourcePath"));
        auto name = QF_TRY(args.optional_string("name"));
        auto imported = ipc::Runtime::instance().run_here(
            "ai_skills_import", [host, source, name]() -> Result<ImportedSkill> {
                auto config = QF_TRY(resolve_app_config_dir());
                auto document = QF_TRY(load_ai_config(host, config));
                return import_skill(host, config, document.skills_library_root, source, name);
            });
        if (!imported)
            return std::move(imported).error();
        return Json::array(
            { skills_library_listing_json(imported->listing), library_skill_json(imported->skill) });
    });
    table.add_sync("ai_skills_remove", [host](Args const& args, CallContext const&) -> Answer {
        auto name = QF_TRY(args.required_string("name"));
        auto config = QF_TRY(resolve_app_config_dir());
        auto document = QF_TRY(load_ai_config(host, config));
        auto removal = QF_TRY(remove_skill_and_deployments(host, config, document, name));
        auto answer = skills_library_listing_json(removal.listing);
        answer["removedDeployments"] = skill_deploy_result_json({ {}, removal.removed, {} })["deployments"];
        answer["skipped"] = removal.skipped;
        return answer;
    });

    auto skills_deploy_body = [host](bool remove) {
        return [host, remove](Args const& args, CallContext const&) -> Answer {
            auto name = QF_TRY(args.required_string("skillName"));
            auto workspace = QF_TRY(args.optional_string("projectWorkspace"));
            auto config = QF_TRY(resolve_app_config_dir());
            auto document = QF_TRY(load_ai_config(host, config));
            return skill_deploy_result_json(
                QF_TRY(skills_deploy(host, config, document, name, workspace, remove)));
        };
    };
    table.add_sync("ai_skills_deploy", skills_deploy_body(false));
    table.add_sync("ai_skills_undeploy", skills_deploy_body(true));
    table.add_sync("ai_skills_search_project", [host](Args const& args, CallContext const&) -> Answer {
        auto workspace = QF_TRY(args.required_string("workspacePath"));
        auto document = QF_TRY(load(host));
        return project_skill_matches_json(QF_TRY(search_project_skills(host, document, workspace)));
    });

    table.add_sync("ai_project_deployments", [host](Args const& args, CallContext const&) -> Answer {
        auto workspace = QF_TRY(args.required_string("workspacePath"));
        std::string trimmed(qf::trim_unicode_space(workspace));
        std::error_code ec;
        if (trimmed.empty() || !fs::is_directory(path_from_utf8(trimmed), ec))
            return project_deployments_json({});
        auto document = QF_TRY(load(host));
        return project_deployments_json(QF_TRY(project_deployments(document, workspace)));
    });
    table.add_sync("ai_harness_init", [host](Args const& args, CallContext const&) -> Answer {
        auto workspace = QF_TRY(args.required_string("workspacePath"));
        auto include_sdd = QF_TRY(args.required_bool("includeSdd"));
        auto reinforce = QF_TRY(args.required_bool("reinforceContext"));
        return harness_init_result_json(QF_TRY(harness_init(host, workspace, include_sdd, reinforce)));
    });
    table.add_sync("ai_project_open_editor", [host](Args const& args, CallContext const&) -> Answer {
        auto workspace = QF_TRY(args.required_string("workspacePath"));
        auto ide = QF_TRY(args.optional_string("ideId"));
        return project_editor_open_result_json(QF_TRY(project_open_editor(host, workspace, ide)));
    });
    table.add_sync("ai_harvest_mcp_scan", [host](Args const& args, CallContext const&) -> Answer {
        auto agent = QF_TRY(args.required_string("agentId"));
        auto document = QF_TRY(load(host));
        return harvest_mcp_scan_json(QF_TRY(harvest_mcp_scan(host, document, agent)));
    });
    table.add_sync("ai_harvest_mcp_import", [host](Args const& args, CallContext const&) -> Answer {
        auto candidates = QF_TRY(args.required_record("candidates",
            [](Json const& value) { return json_record::read_list(value, parse_harvest_mcp_candidate); }));
        return import_answer(host, [&](AiConfigDocument& d) { return harvest_mcp_import(d, candidates); });
    });
    table.add_sync("ai_harvest_skills_scan", [host](Args const& args, CallContext const&) -> Answer {
        auto agent = QF_TRY(args.required_string("agentId"));
        auto config = QF_TRY(resolve_app_config_dir());
        auto document = QF_TRY(load_ai_config(host, config));
        return harvest_skill_scan_json(QF_TRY(harvest_skills_scan(host, config, document, agent)));
    });
    table.add_sync("ai_harvest_skills_import", [host](Args const& args, CallContext const&) -> Answer {
        auto candidates = QF_TRY(args.required_record("candidates",
            [](Json const& value) { return json_record::read_list(value, parse_harvest_skill_candidate); }));
        auto config = QF_TRY(resolve_app_config_dir());
        auto document = QF_TRY(load_ai_config(host, config));
        auto result = QF_TRY(harvest_skills_import(host, config, document, candidates));
        return Json::array({ skills_library_listing_json(result.listing), result.imported, result.skipped });
    });

    table.add_sync("ai_providers_set_enabled", [host](Args const& args, CallContext const&) -> Answer {
        auto id = QF_TRY(args.required_string("id"));
        auto enabled = QF_TRY(args.required_bool("enabled"));
        return reply_ai_config(host, change(host, [&](AiConfigDocument& d) {
            normalize_ai_providers(d);
            return set_provider_enabled(d, id, enabled);
        }));
    });
    table.add_sync("ai_providers_update", [host](Args const& args, CallContext const&) -> Answer {
        auto id = QF_TRY(args.required_string("id"));
        auto patch = QF_TRY(args.required_record("patch", parse_ai_provider_patch));
        return reply_ai_config(host, change(host, [&](AiConfigDocument& d) {
            normalize_ai_providers(d);
            return update_provider(d, id, patch);
        }));
    });
    table.add_sync("ai_providers_upsert_compatible", [host](Args const& args, CallContext const&) -> Answer {
        CompatibleProviderInput input;
        input.id = QF_TRY(args.optional_string("id"));
        input.display_name = QF_TRY(args.required_string("displayName"));
        input.base_url = QF_TRY(args.required_string("baseUrl"));
        input.api_key = QF_TRY(args.required_string("apiKey"));
        input.default_model = QF_TRY(args.required_string("defaultModel"));
        return reply_ai_config(host, change(host, [&](AiConfigDocument& d) {
            normalize_ai_providers(d);
            return upsert_compatible_provider(d, input);
        }));
    });
    table.add_sync("ai_providers_remove", [host](Args const& args, CallContext const&) -> Answer {
        auto id = QF_TRY(args.required_string("id"));
        return reply_ai_config(
            host, change(host, [&](AiConfigDocument& d) { return remove_provider(d, id); }));
    });

    table.add_sync("ai_project_ai_get", [host](Args const& args, CallContext const&) -> Answer {
        auto workspace = QF_TRY(args.required_string("workspacePath"));
        auto document = QF_TRY(load(host));
        return reply_ai_project_document(load_ai_project_document(workspace, document.agent_targets));
    });
    table.add_sync(
        "ai_project_ai_set_enabled_agents", [host](Args const& args, CallContext const&) -> Answer {
            auto workspace = QF_TRY(args.required_string("workspacePath"));
            auto ids = QF_TRY(args.string_list("enabledAgentIds"));
            auto document = QF_TRY(load(host));
            return reply_ai_project_document(
                set_project_enabled_agents(workspace, ids, document.agent_targets));
        });
    table.add_sync("ai_project_ai_dirs", [host](Args const& args, CallContext const&) -> Answer {
        auto workspace = QF_TRY(args.required_string("workspacePath"));
        auto document = QF_TRY(load(host));
        return ai_project_dirs_json(QF_TRY(project_ai_dirs(host, workspace, document.agent_targets)));
    });
}

} // namespace qf::ai
