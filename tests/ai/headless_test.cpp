/*
 * Runs the qfd-ipc driver once per command, passing a command name and JSON arguments, and turns
 * its exit status and output into a reply. Nothing survives in memory between two calls, so what a
 * later command knows comes from the configuration file, the project documents and the agents' own
 * files. The order of calls in a test therefore matters: agents are enabled and entries stored
 * before they are deployed, scanned or removed. Tests compare the answers and also the files left
 * on disk, since a correct answer alone would not show what was written.
 */
#include "ai_test_env.h"
#include "common/json_full.h"
#include "common/process.h"
#include "fake_programs.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using qf::Json;

// A default reply counts as failed and has a null value, which is what a driver that could not be
// run gives. The error output is kept for successful runs too, so that it can be searched for
// leaked keys.
struct Reply {
    bool ok { false };
    Json value; // the answer, or the error text
    std::string err;
};

// One run of the headless driver, as a script would call a command.
Reply ipc(std::string const& name, Json const& args = Json::object())
{
    qf::process::SpawnOptions options;
    // The JSON travels as one argument of its own, so spaces and quotes in it need no escaping.
    options.argv = { (qf::test::build_bin_dir() / "qfd-ipc").string(), name, args.dump() };
    options.out = qf::process::Stdio::Pipe;
    options.err = qf::process::Stdio::Pipe;
    qf::process::RunOptions run;
    // The limit matters for commands that might block, such as one that opens a FIFO nobody writes
    // to.
    run.timeout = std::chrono::seconds(120);
    auto out = qf::process::run(options, run);
    EXPECT_TRUE(out);
    // EXPECT_TRUE records a failure but goes on, so this return is what keeps the missing result
    // from being dereferenced.
    if (!out)
        return {};
    Reply reply;
    reply.ok = out->status.success();
    reply.err = out->err;
    if (reply.ok) {
        auto parsed = qf::parse_json(out->out);
        EXPECT_TRUE(parsed) << out->out;
        // Output that does not parse leaves a null value while ok stays true; the expectation
        // above has already failed the test by then.
        reply.value = parsed.value_or(Json());
    } else {
        auto text = out->err;
        // Newlines at the end are dropped so that callers can compare the error text exactly.
        // Other trailing characters stay, such as the space in "AI_OPEN_EDITOR_IDE_INVALID: ".
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        reply.value = text;
    }
    return reply;
}

// The result points into the list, so it is valid no longer than the reply that holds the list. An
// absent id gives null; callers that dereference at once count on the entry being there.
Json const* find_by_id(Json const& list, std::string const& id)
{
    for (auto const& item : list)
        if (item["id"] == id)
            return &item;
    return nullptr;
}

class AiHeadless : public qf::test::AiTest {
protected:
    fs::path config_file() const { return config_dir() / "ai-config.json"; }
};

} // namespace

TEST_F(AiHeadless, DiscoveryReportsExactlyTheToolsInstalledInHome)
{
    // The tools are recognised by different traces: a skills folder for cursor and codex, a file
    // in the home folder for claude-code, and a file under the XDG folder for opencode.
    fs::create_directories(root() / ".cursor" / "skills");
    qf::test::write_text(root() / ".claude.json", R"({"theirs":true})");
    fs::create_directories(root() / ".codex" / "skills");
    // An XDG tool: its folder lives in $XDG_CONFIG_HOME.
    qf::test::write_text(root() / "config" / "opencode" / "opencode.json", "{}");

    auto listed = ipc("ai_agent_targets_discover");
    ASSERT_TRUE(listed.ok) << listed.value;
    std::set<std::string> found;
    for (auto const& t : listed.value["agentTargets"])
        if (t["discovered"] == true)
            found.insert(t["id"].get<std::string>());
    // Comparing the whole set also catches a tool that is reported without being installed. The
    // list itself holds all 58 targets, whether discovered or not.
    EXPECT_EQ(found, (std::set<std::string> { "claude-code", "codex", "cursor", "opencode" }));
    EXPECT_EQ(listed.value["agentTargets"].size(), 58u);
    // Discovery must leave the tool's file as it was, byte for byte.
    EXPECT_EQ(qf::test::read_text(root() / ".claude.json"), R"({"theirs":true})");

    // The three list commands answer the same document.
    auto a = ipc("ai_agent_targets_list"), b = ipc("ai_providers_list"), c = ipc("ai_mcp_catalog_list");
    ASSERT_TRUE(a.ok && b.ok && c.ok);
    EXPECT_EQ(a.value, b.value);
    EXPECT_EQ(b.value, c.value);
    EXPECT_EQ(a.value, listed.value);

    auto status = ipc("ai_addon_status");
    // Comparing the dumped text fixes the order of the keys and sections as well as their values.
    EXPECT_EQ(status.value.dump(),
        R"({"layer":"ai-addon","shellVersion":9,"sections":[{"id":"providers"},{"id":"agents"},{"id":"mcp"},{"id":"skills"},{"id":"harness"}]})");
}

TEST_F(AiHeadless, EachAgentTargetNamesThePathsThatAreUsedBesideTheTextThatIsKept)
{
    // OpenCode follows the XDG layout: its stored "~/.config/…" is read and written in $XDG_CONFIG_HOME,
    // which here is not HOME/.config.
    auto const xdg = root() / "config";
    // If the two folders were the same, the expected paths below could not tell a lookup in
    // XDG_CONFIG_HOME from one in HOME/.config.
    ASSERT_NE(xdg, root() / ".config");
    qf::test::write_text(xdg / "opencode" / "opencode.json", "{}");
    auto listed = ipc("ai_agent_targets_discover");
    ASSERT_TRUE(listed.ok) << listed.value;

    // Here stored is the text kept in the document and used is the absolute path it resolves to.
    // An empty used means that the slot must be absent from usedPaths, not present with an empty
    // string.
    struct Case {
        char const* agent;
        char const* slot;
        char const* stored;
        std::optional<fs::path> used;
    };
    Case const cases[] = {
        { "opencode", "globalMcpPath", "~/.config/opencode/opencode.json",
            xdg / "opencode" / "opencode.json" },
        { "opencode", "globalSkillsDir", "~/.config/opencode/skills", xdg / "opencode" / "skills" },
        { "opencode", "globalRulesPath", "~/.config/opencode/AGENTS.md", xdg / "opencode" / "AGENTS.md" },
        { "claude-code", "globalMcpPath", "~/.claude.json", root() / ".claude.json" },
        { "cline", "globalMcpPath", "", std::nullopt },
    };
    for (auto const& c : cases) {
        auto const* target = find_by_id(listed.value["agentTargets"], c.agent);
        ASSERT_TRUE(target) << c.agent;
        EXPECT_EQ((*target)[c.slot], c.stored) << c.agent << " " << c.slot;
        ASSERT_TRUE(target->contains("usedPaths")) << c.agent;
        auto const& used = (*target)["usedPaths"];
        if (c.used)
            EXPECT_EQ(used.value(c.slot, ""), c.used->string()) << c.agent << " " << c.slot;
        else
            EXPECT_FALSE(used.contains(c.slot)) << c.agent << " " << c.slot;
    }
    EXPECT_EQ((*find_by_id(listed.value["agentTargets"], "opencode"))["discovered"], true);

    // What is used is said in the answers, never kept in the configuration file.
    EXPECT_EQ(qf::test::read_text(config_file()).find("usedPaths"), std::string::npos);
    // This command changes the configuration, so the file is searched again afterwards: the
    // resolved paths must not slip in when it is saved.
    auto changed = ipc("ai_agent_targets_set_enabled", { { "id", "opencode" }, { "enabled", true } });
    ASSERT_TRUE(changed.ok) << changed.value;
    auto const* enabled = find_by_id(changed.value["agentTargets"], "opencode");
    ASSERT_TRUE(enabled && enabled->contains("usedPaths"));
    EXPECT_EQ(
        (*enabled)["usedPaths"].value("globalMcpPath", ""), (xdg / "opencode" / "opencode.json").string());
    EXPECT_EQ(qf::test::read_text(config_file()).find("usedPaths"), std::string::npos);
}

TEST_F(AiHeadless, AProviderKeySurvivesARestartProtectedOnDisk)
{
    std::string const key = "sk-live-0123456789abcdef";
    auto added = ipc("ai_providers_upsert_compatible",
        { { "displayName", "My Service" }, { "baseUrl", " https://llm.example/v1 " }, { "apiKey", key },
            { "defaultModel", "m1" } });
    ASSERT_TRUE(added.ok) << added.value;
    // With no id given, one is made from the display name: "My Service" is lower-cased and its
    // space becomes a hyphen, giving "my-service".
    auto const* made = find_by_id(added.value["aiProviders"], "my-service");
    ASSERT_TRUE(made);
    EXPECT_EQ((*made)["apiKey"], key);
    EXPECT_EQ((*made)["baseUrl"], "https://llm.example/v1");

    auto on_disk = qf::test::read_text(config_file());
    // Both checks are needed. The absence of the plain key would also hold if the key had been
    // lost, and the prefix shows that a protected form was stored in its place.
    EXPECT_EQ(on_disk.find(key), std::string::npos);
    EXPECT_NE(on_disk.find("\"apiKey\": \"qfd-protected:"), std::string::npos);

    // This is a new process, so it can know the key only by reading the protected form back from
    // disk.
    auto listed = ipc("ai_providers_list");
    ASSERT_TRUE(listed.ok);
    made = find_by_id(listed.value["aiProviders"], "my-service");
    ASSERT_TRUE(made);
    EXPECT_EQ((*made)["apiKey"], key);

    // A key typed into the file by hand is protected by the next load.
    auto doc = qf::parse_json(on_disk).value();
    // The loop variable is a reference, so the edit reaches the document. The other entries, among
    // them the protected key, are written back as they were read.
    for (auto& p : doc["aiProviders"])
        if (p["id"] == "openai")
            p["apiKey"] = "sk-typed-by-hand";
    qf::test::write_text(config_file(), doc.dump(2));
    listed = ipc("ai_providers_list");
    EXPECT_EQ((*find_by_id(listed.value["aiProviders"], "openai"))["apiKey"], "sk-typed-by-hand");
    // A command that merely lists has rewritten the file here, so listing is not free of side
    // effects on the configuration.
    EXPECT_EQ(qf::test::read_text(config_file()).find("sk-typed-by-hand"), std::string::npos);

    // Errors name no key.
    auto refused = ipc("ai_providers_update", { { "id", "my-service" }, { "patch", { { "apiKey", 5 } } } });
    ASSERT_FALSE(refused.ok);
    EXPECT_TRUE(refused.value.get<std::string>().starts_with(
        "invalid args `patch` for command `ai_providers_update`"))
        << refused.value;
    // The error output of the successful calls is searched as well as that of the refusal. By now
    // listed holds the second listing, made after the edit by hand.
    for (auto const& text : { added.err, listed.err, refused.err })
        EXPECT_EQ(text.find(key), std::string::npos);

    EXPECT_EQ(ipc("ai_providers_remove", { { "id", "groq" } }).value, "AI_PROVIDER_BUILTIN_REMOVE");
    auto removed = ipc("ai_providers_remove", { { "id", "my-service" } });
    ASSERT_TRUE(removed.ok);
    // Six providers are left: the added one is gone, and the refused removal of groq took nothing
    // away.
    EXPECT_EQ(removed.value["aiProviders"].size(), 6u);
}

TEST_F(AiHeadless, AgentTargetCommands)
{
    // Slots without a path are passed as empty strings and not left out, because a missing key is
    // refused, as the case without mcpUsagePrompt shows.
    Json custom = { { "displayName", "My Tool_2.0" }, { "globalSkillsDir", " ~/.mytool/skills " },
        { "projectSkillsDir", ".mytool/skills" }, { "globalMcpPath", "" }, { "projectMcpPath", "" },
        { "globalSessionsDir", "" }, { "globalRulesPath", "" }, { "projectRulesDir", "" },
        { "mcpUsagePrompt", "use it" } };
    // The folder has to exist before the target is added, since the answer must already report it
    // as discovered.
    fs::create_directories(root() / ".mytool" / "skills");
    auto added = ipc("ai_agent_targets_upsert_custom", custom);
    ASSERT_TRUE(added.ok) << added.value;
    // The id is "custom-" plus the lower-cased name, with the space, the underscore and the dot
    // each turned into a hyphen: "My Tool_2.0" gives "custom-my-tool-2-0".
    auto const* mine = find_by_id(added.value["agentTargets"], "custom-my-tool-2-0");
    ASSERT_TRUE(mine);
    EXPECT_EQ((*mine)["globalSkillsDir"], "~/.mytool/skills");
    EXPECT_EQ((*mine)["discovered"], true);
    EXPECT_EQ((*mine)["kind"], "custom");

    auto with_id = custom;
    // An id that belongs to a built-in target is refused, so this command cannot be used to
    // replace cursor.
    with_id["id"] = "cursor";
    EXPECT_EQ(ipc("ai_agent_targets_upsert_custom", with_id).value, "AI_AGENT_ID_CONFLICT");
    auto missing = custom;
    missing.erase("mcpUsagePrompt");
    EXPECT_EQ(ipc("ai_agent_targets_upsert_custom", missing).value,
        "invalid args `mcpUsagePrompt` for command "
        "`ai_agent_targets_upsert_custom`: command "
        "ai_agent_targets_upsert_custom missing required key mcpUsagePrompt");

    auto enabled = ipc("ai_agent_targets_set_enabled", { { "id", "cursor" }, { "enabled", true } });
    ASSERT_TRUE(enabled.ok);
    EXPECT_EQ((*find_by_id(enabled.value["agentTargets"], "cursor"))["enabled"], true);
    // Agent ids are matched with their case, unlike MCP entry ids, where " Files " finds "files".
    EXPECT_EQ(ipc("ai_agent_targets_set_enabled", { { "id", "Cursor" }, { "enabled", true } }).value,
        "AI_AGENT_UNKNOWN");
    auto by_default = ipc(
        "ai_agent_targets_set_default_in_projects", { { "id", "cursor" }, { "defaultInProjects", true } });
    EXPECT_EQ((*find_by_id(by_default.value["agentTargets"], "cursor"))["defaultInProjects"], true);
    // A patch carries just the fields to change, and its text is trimmed like that of a new
    // target.
    auto patched = ipc(
        "ai_agent_targets_update", { { "id", "cursor" }, { "patch", { { "displayName", " Cursor X " } } } });
    EXPECT_EQ((*find_by_id(patched.value["agentTargets"], "cursor"))["displayName"], "Cursor X");
    EXPECT_EQ(ipc("ai_agent_targets_remove", { { "id", "claude-code" } }).value, "AI_AGENT_BUILTIN_REMOVE");
    auto removed = ipc("ai_agent_targets_remove", { { "id", "custom-my-tool-2-0" } });
    ASSERT_TRUE(removed.ok);
    EXPECT_FALSE(find_by_id(removed.value["agentTargets"], "custom-my-tool-2-0"));

    // The mode is trimmed and lower-cased before it is compared.
    auto mode = ipc("ai_skill_deploy_mode_set", { { "mode", "  COPY " } });
    EXPECT_EQ(mode.value["skillDeployMode"], "copy");
    // An unknown mode is no error: it selects "junction", even though "copy" was set just before.
    // The whole word has to match, so beginning with "copy" is not enough.
    EXPECT_EQ(
        ipc("ai_skill_deploy_mode_set", { { "mode", "copying" } }).value["skillDeployMode"], "junction");
}

TEST_F(AiHeadless, OpeningAgentPathsGoesToTheDesktopOpener)
{
    qf::test::FakePrograms fakes(root());
    fakes.add("xdg-open");
    fs::create_directories(root() / ".cursor" / "skills");
    auto opened = ipc("ai_agent_target_open_path", { { "id", "cursor" }, { "slot", "globalSkillsDir" } });
    ASSERT_TRUE(opened.ok) << opened.value;
    EXPECT_EQ(opened.value.dump(), R"({"success":true,"error":null})");
    // The call is waited for, so the test does not depend on the opener having finished when the
    // command answers.
    auto recorded = fakes.wait_for("xdg-open");
    ASSERT_TRUE(recorded);
    // The opener gets one argument, the absolute path with the home folder filled in, not the text
    // stored for the slot.
    EXPECT_EQ(recorded->argv, std::vector<std::string> { (root() / ".cursor" / "skills").string() });

    struct Case {
        char const* id;
        char const* slot;
        char const* error;
    };
    // The first case is wrong in both id and slot and shows that the id is checked first. The
    // others are a project slot, a slot in the wrong case, a slot with no path and a path that
    // does not exist, each with its own code where the cause differs.
    Case const cases[] = {
        { "nobody", "nonsense", "AI_AGENT_UNKNOWN" },
        { "cursor", "projectSkillsDir", "AI_AGENT_SLOT_UNKNOWN" },
        { "cursor", "GlobalMcpPath", "AI_AGENT_SLOT_UNKNOWN" },
        { "codex", "globalMcpPath", "AI_AGENT_PATH_EMPTY" },
        { "claude-code", "globalRulesPath", "AI_AGENT_PATH_NOT_FOUND" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(ipc("ai_agent_target_open_path", { { "id", c.id }, { "slot", c.slot } }).value, c.error)
            << c.slot;
    // Asking to open a missing rules file must not create it.
    EXPECT_FALSE(fs::exists(root() / ".claude" / "CLAUDE.md"));
}

TEST_F(AiHeadless, ProjectDocumentCommands)
{
    auto workspace = root() / "projects" / "demo";
    fs::create_directories(workspace);
    ASSERT_TRUE(
        ipc("ai_agent_targets_set_default_in_projects", { { "id", "cursor" }, { "defaultInProjects", true } })
            .ok);
    ASSERT_TRUE(ipc("ai_agent_targets_set_enabled", { { "id", "cursor" }, { "enabled", true } }).ok);
    // Getting the document of a workspace that has none creates it, filled with the agent that was
    // made a default. The spaces around the path are trimmed.
    auto got = ipc("ai_project_ai_get", { { "workspacePath", " " + workspace.string() + " " } });
    ASSERT_TRUE(got.ok) << got.value;
    EXPECT_EQ(got.value["enabledAgentIds"], Json::array({ "cursor" }));
    EXPECT_TRUE(fs::is_regular_file(workspace / ".qfd" / "ai-project.json"));

    auto set = ipc("ai_project_ai_set_enabled_agents",
        { { "workspacePath", workspace.string() },
            { "enabledAgentIds", { "codex", " cursor", "nobody", "codex" } } });
    ASSERT_TRUE(set.ok) << set.value;
    EXPECT_EQ(set.value["enabledAgentIds"], Json::array({ "codex", "cursor" }));
    // In alphabetical order enabledAgentIds would come first, so this shows that the document
    // keeps its own key order.
    EXPECT_EQ(set.value.begin().key(), "schemaVersion");

    fs::create_directories(workspace / ".cursor" / "skills");
    fs::create_directories(workspace / ".codex" / "skills"); // codex is not switched on
    auto dirs = ipc("ai_project_ai_dirs", { { "workspacePath", workspace.string() } });
    ASSERT_TRUE(dirs.ok) << dirs.value;
    // The codex folder exists and the project names codex, but it is left out because the agent is
    // not enabled. The .qfd folder is there because the first get created it.
    EXPECT_EQ(dirs.value.dump(),
        Json::array(
            { Json { { "name", ".cursor/skills" }, { "path", (workspace / ".cursor/skills").string() } },
                Json { { "name", ".qfd" }, { "path", (workspace / ".qfd").string() } } })
            .dump());

    EXPECT_EQ(ipc("ai_project_ai_get", { { "workspacePath", (root() / "none").string() } }).value,
        "AI_PROJECT_WORKSPACE_INVALID");
}

TEST_F(AiHeadless, McpDeployIntoSeveralAgentsAndBackLeavesTheirFilesAsTheyWere)
{
    // The layout is mixed on purpose for the comparison: "mine" sits on one line inside an
    // indented document. Writing the whole file out again in one style would change these bytes.
    std::string const claude_own = "{\n  \"numStartups\": 3,\n  \"mcpServers\": {\n    \"mine\": "
                                   "{\"command\": \"m\"}\n  }\n}\n";
    qf::test::write_text(root() / ".claude.json", claude_own);
    // Codex is enabled although it has no global MCP path, so the deploy has an agent to report as
    // skipped.
    for (char const* id : { "claude-code", "codex", "cursor", "opencode" })
        ASSERT_TRUE(ipc("ai_agent_targets_set_enabled", { { "id", id }, { "enabled", true } }).ok) << id;
    auto upserted = ipc("ai_mcp_catalog_upsert",
        { { "id", nullptr }, { "displayName", "Files" },
            { "serverJson", R"({"command":"npx","args":["files"]})" } });
    ASSERT_TRUE(upserted.ok) << upserted.value;
    // The server text is stored with its keys sorted, so "args" moves ahead of "command".
    EXPECT_EQ(upserted.value["mcpCatalog"][0]["serverJson"], R"({"args":["files"],"command":"npx"})");

    auto deployed = ipc("ai_mcp_deploy", { { "entryId", " Files " } });
    ASSERT_TRUE(deployed.ok) << deployed.value;
    auto claude = root() / ".claude.json";
    auto cursor = root() / ".cursor" / "mcp.json";
    auto opencode = root() / "config" / "opencode" / "opencode.json";
    EXPECT_EQ(deployed.value.dump(),
        Json({ { "entryId", "files" }, { "written", { claude.string(), cursor.string(), opencode.string() } },
                 { "skipped", { "codex: empty global MCP path" } } })
            .dump());
    // Each in the form its tool reads: OpenCode keeps a root "mcp" of local commands.
    std::pair<fs::path, char const*> const checks[] = {
        { claude, "d['mcpServers']['qfd__files']['command']=='npx'" },
        { cursor, "d['mcpServers']['qfd__files']['command']=='npx'" },
        { opencode, "d['mcp']['qfd__files']=={'type':'local','command':['npx','files']}" },
    };
    for (auto const& [file, assertion] : checks) {
        qf::process::SpawnOptions check;
        // A separate JSON reader judges the files, so the check does not lean on the parser under
        // test. A failed assert gives a non-zero exit status, and the path goes in as an argument
        // so that it needs no quoting.
        check.argv = { "python3", "-c",
            std::string("import json,sys; d=json.load(open(sys.argv[1])); assert ") + assertion,
            file.string() };
        auto out = qf::process::run(check, {});
        ASSERT_TRUE(out);
        EXPECT_TRUE(out->status.success()) << file;
    }
    auto claude_doc = qf::parse_json(qf::test::read_text(claude)).value();
    // The user's own settings and server must still be there while the entry is deployed, not just
    // after it has been taken out.
    EXPECT_EQ(claude_doc["numStartups"], 3);
    EXPECT_EQ(claude_doc["mcpServers"]["mine"], (Json { { "command", "m" } }));

    auto undeployed = ipc("ai_mcp_undeploy", { { "entryId", "files" } });
    ASSERT_TRUE(undeployed.ok) << undeployed.value;
    // Codex is not listed here: with no path there was nothing to undo, whereas the deploy had to
    // report it.
    EXPECT_EQ(undeployed.value["skipped"], Json::array());
    EXPECT_EQ(qf::test::read_text(claude), claude_own);
    // The deploy created this file, and the undeploy leaves it with an empty server map instead of
    // deleting it.
    EXPECT_EQ(qf::test::read_text(cursor), "{\n  \"mcpServers\": {}\n}");

    // Into a workspace: the project files of the agents the workspace uses.
    auto workspace = root() / "ws";
    fs::create_directories(workspace);
    ASSERT_TRUE(ipc("ai_project_ai_set_enabled_agents",
        { { "workspacePath", workspace.string() }, { "enabledAgentIds", { "cursor", "claude-code" } } })
                    .ok);
    auto project
        = ipc("ai_mcp_deploy", { { "entryId", "files" }, { "projectWorkspace", workspace.string() } });
    ASSERT_TRUE(project.ok) << project.value;
    // The file for claude-code comes first although cursor was named first above, so the order of
    // the answer does not follow the request.
    EXPECT_EQ(project.value["written"],
        Json::array({ (workspace / ".mcp.json").string(), (workspace / ".cursor" / "mcp.json").string() }));

    // An id of invalid form and a valid id that is not in the catalog have different codes. An
    // empty workspace is refused and not taken as absent, which would have meant a deploy into the
    // global files.
    EXPECT_EQ(ipc("ai_mcp_deploy", { { "entryId", "../x" } }).value, "AI_MCP_ID_INVALID");
    EXPECT_EQ(ipc("ai_mcp_deploy", { { "entryId", "nope" } }).value, "AI_MCP_UNKNOWN");
    EXPECT_EQ(ipc("ai_mcp_deploy", { { "entryId", "files" }, { "projectWorkspace", "" } }).value,
        "AI_PROJECT_WORKSPACE_INVALID");

    auto servers = root() / "import.json";
    qf::test::write_text(servers, R"({"mcpServers":{"Git-Hub":{"command":"gh"}}})");
    auto imported = ipc("ai_mcp_catalog_import", { { "path", servers.string() } });
    ASSERT_TRUE(imported.ok) << imported.value;
    // The answer is a pair: the whole configuration first, then the report of what was added and
    // skipped. "Git-Hub" is stored as "git-hub" beside "files", so the catalog holds two entries.
    ASSERT_TRUE(imported.value.is_array());
    EXPECT_EQ(imported.value[1].dump(), R"({"added":["git-hub"],"skipped":[]})");
    EXPECT_EQ(imported.value[0]["mcpCatalog"].size(), 2u);
    auto removed = ipc("ai_mcp_catalog_remove", { { "id", "git-hub" } });
    EXPECT_EQ(removed.value["mcpCatalog"].size(), 1u);
}

TEST_F(AiHeadless, EveryAiCommandIsRegisteredAndTheSkillsFlowWorksThroughTheDriver)
{
    qf::process::SpawnOptions options;
    options.argv = { (qf::test::build_bin_dir() / "qfd-ipc").string(), "--list" };
    options.out = qf::process::Stdio::Pipe;
    auto listed = qf::process::run(options, {});
    ASSERT_TRUE(listed);
    size_t ai_commands = 0;
    // A match counts at the start of the text, after a newline or after a quote. An "ai_" in the
    // middle of a longer name is therefore passed over.
    for (size_t at = listed->out.find("ai_"); at != std::string::npos; at = listed->out.find("ai_", at + 1))
        if (at == 0 || listed->out[at - 1] == '\n' || listed->out[at - 1] == '"')
            ++ai_commands;
    EXPECT_EQ(ai_commands, 38u) << listed->out;

    auto source = root() / "incoming" / "my-skill";
    qf::test::write_text(source / "SKILL.md", "# my skill");
    // With a null name the skill takes the name of its source folder.
    auto imported = ipc("ai_skills_import", { { "sourcePath", source.string() }, { "name", nullptr } });
    ASSERT_TRUE(imported.ok) << imported.value;
    EXPECT_EQ(imported.value[1]["name"], "my-skill");
    EXPECT_EQ(imported.value[0]["skills"].size(), 1u);

    auto library = root() / "library";
    auto moved = ipc("ai_skills_library_set_root", { { "root", library.string() + "/" } });
    ASSERT_TRUE(moved.ok) << moved.value;
    EXPECT_EQ(moved.value["root"], library.string());
    // Changing the root moves no skills: the new library starts empty, and the skill is found
    // again once the root is reset.
    EXPECT_EQ(moved.value["skills"], Json::array());
    EXPECT_EQ(
        qf::parse_json(qf::test::read_text(config_file())).value()["skillsLibraryRoot"], library.string());
    // A regular file cannot serve as the library folder, so this root is refused.
    qf::test::write_text(root() / "a-file", "x");
    EXPECT_EQ(ipc("ai_skills_library_set_root", { { "root", (root() / "a-file").string() } }).value,
        "AI_SKILL_ROOT_INVALID");
    // A blank root means a return to the default folder under the configuration directory.
    auto reset = ipc("ai_skills_library_set_root", { { "root", "  " } });
    EXPECT_EQ(reset.value["root"], (config_dir() / ".agents" / "skills").string());
    EXPECT_EQ(ipc("ai_skills_library_get").value["skills"].size(), 1u);

    ASSERT_TRUE(ipc("ai_agent_targets_set_enabled", { { "id", "codex" }, { "enabled", true } }).ok);
    auto deployed = ipc("ai_skills_deploy", { { "skillName", "my-skill" } });
    ASSERT_TRUE(deployed.ok) << deployed.value;
    // No deploy mode was set in this test, and the default one places a link in the agent's
    // folder, not a copy.
    EXPECT_TRUE(fs::is_symlink(root() / ".codex" / "skills" / "my-skill"));
    auto scan = ipc("ai_harvest_skills_scan", { { "agentId", "codex" } });
    ASSERT_TRUE(scan.ok) << scan.value;
    EXPECT_EQ(scan.value["candidates"][0]["alreadyInLibrary"], true);
    // The scan meets the link that was just deployed and marks it as already in the library, so
    // importing it back puts "my-skill" in the skipped list, the third item of the answer.
    auto harvested = ipc("ai_harvest_skills_import", { { "candidates", scan.value["candidates"] } });
    ASSERT_TRUE(harvested.ok) << harvested.value;
    EXPECT_EQ(harvested.value[2], Json::array({ "my-skill" }));
    EXPECT_TRUE(ipc("ai_skills_undeploy", { { "skillName", "my-skill" } }).ok);
    // The status of the link itself is asked for, because a plain exists follows links and would
    // miss one left dangling.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root() / ".codex" / "skills" / "my-skill")));
    auto removed = ipc("ai_skills_remove", { { "name", "my-skill" } });
    EXPECT_EQ(removed.value["skills"], Json::array());

    auto workspace = root() / "ws";
    fs::create_directories(workspace);
    auto harness = ipc("ai_harness_init",
        { { "workspacePath", workspace.string() }, { "includeSdd", false }, { "reinforceContext", true } });
    ASSERT_TRUE(harness.ok) << harness.value;
    EXPECT_EQ(harness.value["written"].size(), 2u);
    auto deployments = ipc("ai_project_deployments", { { "workspacePath", workspace.string() } });
    // Setting up the harness wrote two files but deployed nothing, so both lists stay empty.
    EXPECT_EQ(deployments.value.dump(), R"({"mcpIds":[],"skillNames":[]})");
    // No editor was named, so the code is followed by a colon, a space and an empty detail.
    EXPECT_EQ(ipc("ai_project_open_editor", { { "workspacePath", workspace.string() } }).value,
        "AI_OPEN_EDITOR_IDE_INVALID: ");

    qf::test::write_text(
        root() / ".claude.json", R"({"mcpServers":{"github":{"command":"gh"},"qfd__x":{}}})");
    ASSERT_TRUE(ipc("ai_agent_targets_set_enabled", { { "id", "claude-code" }, { "enabled", true } }).ok);
    auto mcp_scan = ipc("ai_harvest_mcp_scan", { { "agentId", "claude-code" } });
    ASSERT_TRUE(mcp_scan.ok) << mcp_scan.value;
    // The server with the "qfd__" prefix is not offered, which leaves github alone.
    ASSERT_EQ(mcp_scan.value["candidates"].size(), 1u);
    auto mcp_import = ipc("ai_harvest_mcp_import", { { "candidates", mcp_scan.value["candidates"] } });
    ASSERT_TRUE(mcp_import.ok) << mcp_import.value;
    EXPECT_EQ(mcp_import.value[1].dump(), R"({"added":["github"],"skipped":[]})");
    EXPECT_EQ(mcp_import.value[0]["mcpCatalog"][0]["serverJson"], R"({"command":"gh"})");
    // This is a copy, so removing a field leaves the scan's answer intact. The refusal must name
    // the missing field.
    auto bad = mcp_scan.value["candidates"];
    bad[0].erase("sourceAgentId");
    auto refused = ipc("ai_harvest_mcp_import", { { "candidates", bad } });
    ASSERT_FALSE(refused.ok);
    EXPECT_TRUE(refused.value.get<std::string>().starts_with(
        "invalid args `candidates` for command `ai_harvest_mcp_import`: missing field `sourceAgentId`"))
        << refused.value;
}

// A FIFO or a device where a file is expected is refused at once: the command answers, and so does the
// next one.
TEST_F(AiHeadless, SpecialFilesAreRefusedWithoutWaiting)
{
    auto fifo = root() / "servers.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO without a writer would block, and /dev/zero has no end, so the kind of file
    // has to be settled before any reading starts.
    for (std::string path : { fifo.string(), std::string("/dev/zero") }) {
        auto imported = ipc("ai_mcp_catalog_import", { { "path", path } });
        EXPECT_FALSE(imported.ok);
        EXPECT_EQ(imported.value, "AI_MCP_IMPORT_INVALID: Failed to read " + path + ": not a regular file");
    }

    for (char const* id : { "claude-code", "cursor" })
        ASSERT_TRUE(ipc("ai_agent_targets_set_enabled", { { "id", id }, { "enabled", true } }).ok) << id;
    ASSERT_TRUE(ipc("ai_mcp_catalog_upsert",
        { { "id", "files" }, { "displayName", "Files" }, { "serverJson", R"({"command":"npx"})" } })
                    .ok);
    auto cursor = root() / ".cursor" / "mcp.json";
    fs::create_directories(cursor.parent_path());
    ASSERT_EQ(::mkfifo(cursor.c_str(), 0600), 0);
    auto deployed = ipc("ai_mcp_deploy", { { "entryId", "files" } });
    // One agent's unusable file does not fail the command: claude-code gets its entry, and cursor
    // is listed as skipped with the reason.
    ASSERT_TRUE(deployed.ok) << deployed.value;
    EXPECT_EQ(deployed.value["written"], Json::array({ (root() / ".claude.json").string() }));
    EXPECT_EQ(deployed.value["skipped"],
        Json::array({ "cursor: Failed to read MCP file: Failed to read " + cursor.string()
            + ": not a regular file" }));
    // The FIFO must still be one, which shows that the deploy did not put a regular file in its
    // place.
    EXPECT_EQ(fs::symlink_status(cursor).type(), fs::file_type::fifo);
    EXPECT_TRUE(ipc("ai_mcp_catalog_remove", { { "id", "files" } }).ok);
}
