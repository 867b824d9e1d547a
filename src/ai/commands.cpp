/*
 * Binds the AI command names to handlers in the command table and turns their results into JSON
 * answers. A typical handler reads its arguments, runs a change on the configuration through a
 * store function that hands it the document, and replies with the whole updated document, so the
 * caller need not ask again. Other handlers call a library, harvest or project function directly
 * and reply with that function's own result. Errors from arguments, rules or storage leave the
 * handler as its answer. Handlers hold their own copy of the host where they need one, since they
 * run after registration has returned.
 */
#include "ai/commands.h"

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
#include "common/json_full.h"
#include "common/json_record.h"
#include "common/text.h"
#include "ipc/command_table.h"
#include "ipc/runtime.h"
#include "open_with/opener.h"

namespace qf::ai {

namespace {

using ipc::Answer;
using ipc::Args;
using ipc::CallContext;

// The document, each agent target with the paths its four user-wide slots name on this machine
// ("usedPaths"): the stored "~/.config/…" is under $XDG_CONFIG_HOME when that is set, and the views show
// the file that is read and written, not only the text that is kept. An empty slot has no entry.
Json ai_config_reply_json(AiHost const& host, AiConfigDocument const& document)
{
    // Entry `i` of the JSON list is paired with target `i` of the document, so `ai_config_json`
    // has to write the targets in document order. The loop stops at the shorter of the two.
    auto out = ai_config_json(document);
    auto& targets = out["agentTargets"];
    for (size_t i = 0; i < document.agent_targets.size() && i < targets.size(); ++i) {
        Json used = Json::object();
        // The slot names become the keys of the object, so a target with only a skills folder gets
        // just "globalSkillsDir".
        for (auto const& [slot, path] : used_agent_paths(host, document.agent_targets[i]))
            used[slot] = path_to_utf8(path);
        targets[i]["usedPaths"] = std::move(used);
    }
    return out;
}

// Takes the store's result whole, so a handler can pass on a load or a change without testing it
// first; an error becomes the answer unchanged.
Answer reply_ai_config(AiHost const& host, Result<AiConfigDocument> document)
{
    if (!document)
        return std::move(document).error();
    return ai_config_reply_json(host, *document);
}

// The counterpart for a project's document. It needs no host, because no paths are expanded for
// the reply.
Answer reply_ai_project_document(Result<AiProjectDocument> document)
{
    if (!document)
        return std::move(document).error();
    return ai_project_document_json(*document);
}

// An import into the catalog, saved: [the configuration, what was added, skipped and refused].
Answer reply_import(AiHost const& host, Result<std::pair<AiConfigDocument, McpImportResult>> imported)
{
    // A failed import answers with the error alone, not with a partial pair.
    if (!imported)
        return std::move(imported).error();
    return Json::array(
        { ai_config_reply_json(host, imported->first), mcp_import_result_json(imported->second) });
}

// Built from constants alone, so it answers without a host and without reading the configuration.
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

} // namespace

// Call once per table while it is being set up. The handlers capture `host` by value, so they do
// not depend on this function's parameter. The inner callbacks capture by reference, which is
// sound because each runs before its handler returns.
void register_commands(ipc::CommandTable& table, AiHost host)
{
    table.add_sync(
        "ai_addon_status", [](Args const&, CallContext const&) -> Answer { return addon_status(); });
    // One body serves the three list commands below, as agents, providers and the MCP catalogue
    // all sit in the same document. The caller gets the whole of it and picks its part.
    auto list_body = [host](Args const&, CallContext const&) -> Answer {
        return reply_ai_config(host, load_ai_config(host));
    };
    table.add_sync("ai_agent_targets_list", list_body);
    table.add_sync("ai_providers_list", list_body);
    table.add_sync("ai_mcp_catalog_list", list_body);

    // Runs the built-in merge again on the document, so agents installed or removed since then
    // show up in `discovered`.
    table.add_sync("ai_agent_targets_discover", [host](Args const&, CallContext const&) -> Answer {
        return reply_ai_config(host,
            change_ai_config(host, [&](AiConfigDocument& d) { return discover_agent_targets(host, d); }));
    });
    // Arguments are read before the change starts, so a call with a missing or mistyped one ends
    // without touching the document. An id that is not stored comes back as "AI_AGENT_UNKNOWN".
    table.add_sync("ai_agent_targets_set_enabled", [host](Args const& args, CallContext const&) -> Answer {
        auto id = QF_TRY(args.required_string("id"));
        auto enabled = QF_TRY(args.required_bool("enabled"));
        return reply_ai_config(host, change_ai_config(host, [&](AiConfigDocument& d) {
            return set_agent_enabled(host, d, id, enabled);
        }));
    });
    // Changes only whether the agent is on by default in projects; whether it is enabled at all
    // stays with the command above.
    table.add_sync(
        "ai_agent_targets_set_default_in_projects", [host](Args const& args, CallContext const&) -> Answer {
            auto id = QF_TRY(args.required_string("id"));
            auto value = QF_TRY(args.required_bool("defaultInProjects"));
            return reply_ai_config(host, change_ai_config(host, [&](AiConfigDocument& d) {
                return set_agent_default_in_projects(host, d, id, value);
            }));
        });
    // The patch is parsed in full before the document is opened for change. Members left out keep
    // their stored value, while a path sent as blank text clears its slot.
    table.add_sync("ai_agent_targets_update", [host](Args const& args, CallContext const&) -> Answer {
        auto id = QF_TRY(args.required_string("id"));
        auto patch = QF_TRY(args.required_record("patch", parse_agent_target_patch));
        return reply_ai_config(host, change_ai_config(host, [&](AiConfigDocument& d) {
            return update_agent_target(host, d, id, patch);
        }));
    });
    // Only the id may be missing, and then it is made from the display name. The paths and the
    // prompt must be sent even when unused, as empty text, because the upsert overwrites all of
    // them.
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
        return reply_ai_config(host, change_ai_config(host, [&](AiConfigDocument& d) {
            return upsert_custom_agent_target(host, d, input);
        }));
    });
    // Only custom targets can go: a built-in one answers "AI_AGENT_BUILTIN_REMOVE", an unknown id
    // "AI_AGENT_UNKNOWN".
    table.add_sync("ai_agent_targets_remove", [host](Args const& args, CallContext const&) -> Answer {
        auto id = QF_TRY(args.required_string("id"));
        return reply_ai_config(host,
            change_ai_config(host, [&](AiConfigDocument& d) { return remove_custom_agent_target(d, id); }));
    });
    // The caller names a slot, not a path, so only the four user-wide places of a stored target
    // can be opened. The configuration is loaded afresh inside `open_agent_target_path`, and the
    // reply is the result of opening, not the document.
    table.add_async("ai_agent_target_open_path", [host](Args const& args, CallContext const&) -> Answer {
        auto id = QF_TRY(args.required_string("id"));
        auto slot = QF_TRY(args.required_string("slot"));
        auto opened = ipc::Runtime::instance().run_here(
            "ai_agent_target_open_path", [&] { return open_agent_target_path(host, id, slot); });
        if (!opened)
            return std::move(opened).error();
        return open_with::write_open_result(*opened);
    });

    // The mode is passed on as text, and an error from `set_skill_deploy_mode` becomes the answer.
    // The built-in merge also normalizes the stored mode.
    table.add_sync("ai_skill_deploy_mode_set", [host](Args const& args, CallContext const&) -> Answer {
        auto mode = QF_TRY(args.required_string("mode"));
        return reply_ai_config(host,
            change_ai_config(host, [&](AiConfigDocument& d) { return set_skill_deploy_mode(d, mode); }));
    });

    // The server definition travels as JSON text inside a string and is not parsed here; judging
    // it is left to `upsert_mcp_catalog_entry`. The id may be left out.
    table.add_sync("ai_mcp_catalog_upsert", [host](Args const& args, CallContext const&) -> Answer {
        auto id = QF_TRY(args.optional_string("id"));
        auto name = QF_TRY(args.required_string("displayName"));
        auto server = QF_TRY(args.required_string("serverJson"));
        return reply_ai_config(host, change_ai_config(host, [&](AiConfigDocument& d) {
            return upsert_mcp_catalog_entry(d, id, name, server);
        }));
    });
    // Takes the entry out of the catalogue through the same change path as the upsert, so the
    // reply shows the document without it.
    table.add_sync("ai_mcp_catalog_remove", [host](Args const& args, CallContext const&) -> Answer {
        auto id = QF_TRY(args.required_string("id"));
        return reply_ai_config(host,
            change_ai_config(host, [&](AiConfigDocument& d) { return remove_mcp_catalog_entry(d, id); }));
    });
    // The yielding form of the change hands back the import result next to the document, which is
    // what `reply_import` needs for its two-part answer.
    table.add_sync("ai_mcp_catalog_import", [host](Args const& args, CallContext const&) -> Answer {
        auto path = QF_TRY(args.required_string("path"));
        return reply_import(host, change_ai_config_yielding<McpImportResult>(host, [&](AiConfigDocument& d) {
            return import_mcp_servers_file(d, path);
        }));
    });
    // Builds the handler for either direction: `false` deploys an entry, `true` takes it back. The
    // returned lambda copies `host` and `remove`, since `deploy_body` itself is gone once
    // registration ends.
    auto deploy_body = [host](bool remove) {
        return [host, remove](Args const& args, CallContext const&) -> Answer {
            auto entry = QF_TRY(args.required_string("entryId"));
            // The workspace may be absent, and that absence is passed on to `mcp_deploy` instead
            // of being replaced by a default here.
            auto workspace = QF_TRY(args.optional_string("projectWorkspace"));
            return mcp_deploy_result_json(QF_TRY(mcp_deploy(host, entry, workspace, remove)));
        };
    };
    table.add_sync("ai_mcp_deploy", deploy_body(false));
    table.add_sync("ai_mcp_undeploy", deploy_body(true));

    // Skills commands answer with the library listing rather than the configuration document, so
    // the views need a different reader for them.
    table.add_sync("ai_skills_library_get", [host](Args const&, CallContext const&) -> Answer {
        return skills_library_listing_json(QF_TRY(resolve_skills_library(host)));
    });
    // An absent root is handed on as such, so `set_skills_library_root` can tell it from one that
    // was sent as empty text.
    table.add_sync("ai_skills_library_set_root", [host](Args const& args, CallContext const&) -> Answer {
        auto root = QF_TRY(args.optional_string("root"));
        return skills_library_listing_json(QF_TRY(set_skills_library_root(host, root)));
    });
    // `source` and `name` are captured by reference, so they must outlive the call to `run_here`,
    // whose result is read right after it. The answer is an array with the new listing first and
    // the imported skill second.
    table.add_async("ai_skills_import", [host](Args const& args, CallContext const&) -> Answer {
        auto source = QF_TRY(args.required_string("sourcePath"));
        auto name = QF_TRY(args.optional_string("name"));
        auto imported = ipc::Runtime::instance().run_here(
            "ai_skills_import", [&] { return import_skill(host, source, name); });
        if (!imported)
            return std::move(imported).error();
        return Json::array(
            { skills_library_listing_json(imported->listing), library_skill_json(imported->skill) });
    });
    // Removes the skill together with its deployments, so the listing is extended by what was
    // taken down and what was skipped.
    table.add_sync("ai_skills_remove", [host](Args const& args, CallContext const&) -> Answer {
        auto name = QF_TRY(args.required_string("name"));
        auto removal = QF_TRY(remove_skill_and_deployments(host, name));
        auto answer = skills_library_listing_json(removal.listing);
        // Borrows the deploy reply's writer so that removed deployments have the same shape as in
        // a deploy answer. The other two parts are passed empty, and only the "deployments" member
        // is copied out.
        answer["removedDeployments"] = skill_deploy_result_json({ {}, removal.removed, {} })["deployments"];
        answer["skipped"] = removal.skipped;
        return answer;
    });

    // The same scheme as `deploy_body`, for skills: one factory, with the flag choosing between
    // deploying and taking back. The skill is named by its name, where the MCP commands use an
    // entry id.
    auto skills_deploy_body = [host](bool remove) {
        return [host, remove](Args const& args, CallContext const&) -> Answer {
            auto name = QF_TRY(args.required_string("skillName"));
            auto workspace = QF_TRY(args.optional_string("projectWorkspace"));
            return skill_deploy_result_json(QF_TRY(skills_deploy(host, name, workspace, remove)));
        };
    };
    table.add_sync("ai_skills_deploy", skills_deploy_body(false));
    table.add_sync("ai_skills_undeploy", skills_deploy_body(true));
    // Searches one project, so the workspace is required here, unlike in the deploy commands
    // above.
    table.add_sync("ai_skills_search_project", [host](Args const& args, CallContext const&) -> Answer {
        auto workspace = QF_TRY(args.required_string("workspacePath"));
        return project_skill_matches_json(QF_TRY(search_project_skills(host, workspace)));
    });

    table.add_sync("ai_project_deployments", [host](Args const& args, CallContext const&) -> Answer {
        auto workspace = QF_TRY(args.required_string("workspacePath"));
        return project_deployments_json(QF_TRY(project_deployments(host, workspace)));
    });
    // Both switches are required, so the caller has to state each choice; no default is assumed
    // for either.
    table.add_sync("ai_harness_init", [host](Args const& args, CallContext const&) -> Answer {
        auto workspace = QF_TRY(args.required_string("workspacePath"));
        auto include_sdd = QF_TRY(args.required_bool("includeSdd"));
        auto reinforce = QF_TRY(args.required_bool("reinforceContext"));
        return harness_init_result_json(QF_TRY(harness_init(host, workspace, include_sdd, reinforce)));
    });
    // Without "ideId" the choice of editor is left to `project_open_editor`.
    table.add_sync("ai_project_open_editor", [host](Args const& args, CallContext const&) -> Answer {
        auto workspace = QF_TRY(args.required_string("workspacePath"));
        auto ide = QF_TRY(args.optional_string("ideId"));
        return project_editor_open_result_json(QF_TRY(project_open_editor(host, workspace, ide)));
    });
    // First half of a two-step import: the scan answers with candidates for one agent, and the
    // caller sends its pick to the import command below.
    table.add_sync("ai_harvest_mcp_scan", [host](Args const& args, CallContext const&) -> Answer {
        auto agent = QF_TRY(args.required_string("agentId"));
        return harvest_mcp_scan_json(QF_TRY(harvest_mcp_scan(host, agent)));
    });
    // Works from the candidates in the call, each read by `parse_harvest_mcp_candidate`, and not
    // from a remembered scan. Nothing is kept between the two commands, so the caller must send
    // complete records back.
    table.add_sync("ai_harvest_mcp_import", [host](Args const& args, CallContext const&) -> Answer {
        auto candidates = QF_TRY(args.required_record("candidates",
            [](Json const& value) { return json_record::read_list(value, parse_harvest_mcp_candidate); }));
        return reply_import(host, change_ai_config_yielding<McpImportResult>(host, [&](AiConfigDocument& d) {
            return harvest_mcp_import(d, candidates);
        }));
    });
    table.add_sync("ai_harvest_skills_scan", [host](Args const& args, CallContext const&) -> Answer {
        auto agent = QF_TRY(args.required_string("agentId"));
        return harvest_skill_scan_json(QF_TRY(harvest_skills_scan(host, agent)));
    });
    // Unlike the MCP import, this changes the skills library and not the configuration, so it does
    // not go through `change_ai_config`. The answer is an array read by position: listing,
    // imported, skipped.
    table.add_sync("ai_harvest_skills_import", [host](Args const& args, CallContext const&) -> Answer {
        auto candidates = QF_TRY(args.required_record("candidates",
            [](Json const& value) { return json_record::read_list(value, parse_harvest_skill_candidate); }));
        auto result = QF_TRY(harvest_skills_import(host, candidates));
        return Json::array({ skills_library_listing_json(result.listing), result.imported, result.skipped });
    });

    // Provider edits like this one go through `change_ai_providers`, with the same kind of
    // callback and the same full reply as the agent commands.
    table.add_sync("ai_providers_set_enabled", [host](Args const& args, CallContext const&) -> Answer {
        auto id = QF_TRY(args.required_string("id"));
        auto enabled = QF_TRY(args.required_bool("enabled"));
        return reply_ai_config(host, change_ai_providers(host, [&](AiConfigDocument& d) {
            return set_provider_enabled(d, id, enabled);
        }));
    });
    // Follows the agent update: the patch is read completely by `parse_ai_provider_patch` before
    // the change begins.
    table.add_sync("ai_providers_update", [host](Args const& args, CallContext const&) -> Answer {
        auto id = QF_TRY(args.required_string("id"));
        auto patch = QF_TRY(args.required_record("patch", parse_ai_provider_patch));
        return reply_ai_config(host,
            change_ai_providers(host, [&](AiConfigDocument& d) { return update_provider(d, id, patch); }));
    });
    // The id alone may be missing. The other members have to be present, though this handler
    // accepts empty text for them and leaves the judgement to `upsert_compatible_provider`.
    table.add_sync("ai_providers_upsert_compatible", [host](Args const& args, CallContext const&) -> Answer {
        CompatibleProviderInput input;
        input.id = QF_TRY(args.optional_string("id"));
        input.display_name = QF_TRY(args.required_string("displayName"));
        input.base_url = QF_TRY(args.required_string("baseUrl"));
        input.api_key = QF_TRY(args.required_string("apiKey"));
        input.default_model = QF_TRY(args.required_string("defaultModel"));
        return reply_ai_config(host, change_ai_providers(host, [&](AiConfigDocument& d) {
            return upsert_compatible_provider(d, input);
        }));
    });
    table.add_sync("ai_providers_remove", [host](Args const& args, CallContext const&) -> Answer {
        auto id = QF_TRY(args.required_string("id"));
        return reply_ai_config(
            host, change_ai_config(host, [&](AiConfigDocument& d) { return remove_provider(d, id); }));
    });

    // Project settings live in a document of their own, found by workspace, so these replies use
    // `reply_ai_project_document` and carry no agent catalogue.
    table.add_sync("ai_project_ai_get", [host](Args const& args, CallContext const&) -> Answer {
        auto workspace = QF_TRY(args.required_string("workspacePath"));
        return reply_ai_project_document(load_ai_project_document(host, workspace));
    });
    // The ids arrive as one list and are handed over in a single call, so the caller should send
    // the full selection it wants and not just the difference.
    table.add_sync(
        "ai_project_ai_set_enabled_agents", [host](Args const& args, CallContext const&) -> Answer {
            auto workspace = QF_TRY(args.required_string("workspacePath"));
            auto ids = QF_TRY(args.string_list("enabledAgentIds"));
            return reply_ai_project_document(set_project_enabled_agents(host, workspace, ids));
        });
    table.add_sync("ai_project_ai_dirs", [host](Args const& args, CallContext const&) -> Answer {
        auto workspace = QF_TRY(args.required_string("workspacePath"));
        return ai_project_dirs_json(QF_TRY(project_ai_dirs(host, workspace)));
    });
}

} // namespace qf::ai
