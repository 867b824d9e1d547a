/*
 * Covers three project tools: listing what is deployed in a workspace, setting up the harness
 * files, and opening the project in an editor. The deployment list is an intersection over the
 * agents that the project enables, read from their own files and skill folders. The harness tests
 * run the set-up repeatedly to show that existing content survives and that a second run writes
 * nothing. The editor test starts a recording program and compares the arguments it received.
 */
#include "ai/agents.h"
#include "ai/mcp.h"
#include "ai/project_ai.h"
#include "ai/project_tools.h"
#include "ai_test_env.h"
#include "common/json_full.h"
#include "fake_programs.h"
#include "platform/platform_adapter.h"

#include <gtest/gtest.h>

namespace qf::ai {

namespace {

namespace fs = std::filesystem;

// The document starts from the built-in agents with cursor and claude-code enabled. A test still
// has to enable agents for its workspace, because both records count.
class ProjectToolsTest : public test::AiTest {
protected:
    void SetUp() override
    {
        AiTest::SetUp();
        workspace = root() / "projects" / "demo";
        fs::create_directories(workspace);
        document = merge_builtin_agent_targets(qf::test::ai_host(), {});
        for (auto const* id : { "cursor", "claude-code" })
            EXPECT_TRUE(set_agent_enabled(qf::test::ai_host(), document, id, true));
    }
    fs::path workspace;
    AiConfigDocument document;
};

} // namespace

TEST_F(ProjectToolsTest, DeploymentsCountWhatEveryAgentHas)
{
    ASSERT_TRUE(
        set_project_enabled_agents(workspace.string(), { "cursor", "claude-code" }, document.agent_targets));
    // Only an id that both agents hold is reported, so "only-cursor" drops out, and "theirs" lacks
    // the prefix of a deployed entry. The bare "qfd__" leaves an empty id, which is listed like
    // any other.
    test::write_text(workspace / ".cursor" / "mcp.json",
        R"({"mcpServers":{"qfd__files":{},"qfd__only-cursor":{},"qfd__":{},"theirs":{}}})");
    test::write_text(workspace / ".mcp.json", R"({"mcpServers":{"qfd__files":{},"qfd__":{}}})");
    // A skill folder counts as deployed by the marker file inside it or by being a symbolic link.
    // "plain" has neither, and it exists for cursor alone.
    test::write_text(workspace / ".cursor" / "skills" / "copied" / "_qfd_deploy.json", "{}");
    test::write_text(workspace / ".claude" / "skills" / "copied" / "_qfd_deploy.json", "{}");
    fs::create_directories(workspace / ".cursor" / "skills" / "plain");
    fs::create_directories(workspace / ".claude" / "skills");
    // The test never creates the link's target, so a link counts without being followed.
    fs::create_directory_symlink(root() / "anywhere", workspace / ".cursor" / "skills" / "Zed");
    fs::create_directory_symlink(root() / "anywhere", workspace / ".claude" / "skills" / "Zed");
    auto d = project_deployments(document, workspace.string());
    ASSERT_TRUE(d) << d.error().message;
    // Names are sorted by byte value, which puts the capital in "Zed" before "copied".
    EXPECT_EQ(
        project_deployments_json(*d).dump(), R"({"mcpIds":["","files"],"skillNames":["Zed","copied"]})");

    // An agent whose project MCP file is missing still counts.
    fs::remove(workspace / ".mcp.json");
    // The missing file stands for an empty set of servers, so the intersection becomes empty
    // although cursor still has both ids.
    EXPECT_EQ(project_deployments(document, workspace.string())->mcp_ids, std::vector<std::string> {});
    // A workspace that does not exist gives empty lists here, not the error that reading its
    // project document would give.
    EXPECT_EQ(project_deployments_json(*project_deployments(document, (root() / "none").string())).dump(),
        R"({"mcpIds":[],"skillNames":[]})");
}

// The project files of OpenCode and Continue hold their servers in their own forms.
TEST_F(ProjectToolsTest, DeploymentsAreReadInEachToolsForm)
{
    for (auto const* id : { "opencode", "vscode" })
        ASSERT_TRUE(set_agent_enabled(qf::test::ai_host(), document, id, true));
    // The agents that SetUp enabled stay enabled in the configuration. The project document
    // narrows the comparison to these two.
    ASSERT_TRUE(
        set_project_enabled_agents(workspace.string(), { "opencode", "vscode" }, document.agent_targets));
    test::write_text(workspace / ".opencode" / "opencode.json",
        R"({"mcp":{"qfd__files":{"type":"local","command":["x"]},"qfd__web":{"type":"remote","url":"u"}}})");
    // Continue's file names just one server, so "web" drops out of the result, and the list item
    // without a name is ignored.
    test::write_text(workspace / ".continue" / "config.json",
        R"({"experimental":{"modelContextProtocolServers":[{"name":"qfd__files","transport":{}},{"transport":{}}]}})");
    auto d = project_deployments(document, workspace.string());
    ASSERT_TRUE(d) << d.error().message;
    EXPECT_EQ(d->mcp_ids, std::vector<std::string> { "files" });
}

TEST_F(ProjectToolsTest, HarnessCreatesWhatIsMissingAndOnlyAppendsToTheContext)
{
    test::write_text(workspace / "project.json", R"({"displayName":"Demo App"})");
    // The byte 0xff cannot occur in valid UTF-8, so decoding and encoding this file again would
    // lose it. The append has to work on raw bytes.
    std::string const context = "# Context\nmine\xff\n"; // not even UTF-8: still kept
    test::write_text(workspace / "CONTEXT.md", context);
    // The first flag asks for the SDD files. Of the six paths, CONTEXT.md counts as written
    // because a section was appended, although the file existed before.
    auto first = harness_init(qf::test::ai_host(), " " + workspace.string() + " ", true, true);
    ASSERT_TRUE(first) << first.error().message;
    auto w = workspace.string();
    EXPECT_EQ(harness_init_result_json(*first).dump(),
        Json({ { "workspacePath", w }, { "includeSdd", true },
                 { "written",
                     { w + "/AGENTS.md", w + "/skills", w + "/CONTEXT.md", w + "/docs/superpowers/specs",
                         w + "/docs/superpowers/plans", w + "/.superpowers/sdd/progress.md" } },
                 { "skipped", Json::array() } })
            .dump());
    // The title takes displayName from project.json, not the folder name.
    EXPECT_EQ(test::read_text(workspace / "AGENTS.md"),
        "# AGENTS.md \u2014 Demo App\n\nThis file was created by QFD AI Harness init.\n\n## Skills\n\n"
        "Project skills live under `./skills/` (may be empty). Prefer this over editor-local skill "
        "folders.\n\n"
        "## Context\n\nSee `CONTEXT.md` for project context.\n");
    // The old content must come first and unchanged, with the marked section behind it.
    EXPECT_EQ(test::read_text(workspace / "CONTEXT.md"),
        context
            + "\n\n<!-- qfd-harness -->\n## Agent harness\n\nInitialized. See `AGENTS.md` and `skills/`.\n");
    EXPECT_EQ(test::read_text(workspace / ".superpowers" / "sdd" / "progress.md"),
        "# SDD progress\n\nInitialized by QFD AI Harness (SDD option).\n\n- [ ] Spec\n- [ ] Plan\n- [ ] "
        "Implement\n");

    // Running it again is harmless: all six paths now move to the skipped list, and no second
    // section is added to CONTEXT.md.
    auto second = harness_init(qf::test::ai_host(), workspace.string(), true, true);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->written.empty());
    EXPECT_EQ(second->skipped.size(), 6u);

    auto other = root() / "other";
    fs::create_directories(other / "AGENTS.md"); // a folder counts as existing
    // Without the SDD flag its three paths appear in neither list. CONTEXT.md is not created when
    // it is missing, even with the last flag set.
    auto third = harness_init(qf::test::ai_host(), other.string(), false, true);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->written, std::vector<std::string> { other.string() + "/skills" });
    EXPECT_EQ(third->skipped, std::vector<std::string> { other.string() + "/AGENTS.md" });
    EXPECT_FALSE(fs::exists(other / "CONTEXT.md"));
    EXPECT_EQ(harness_init(qf::test::ai_host(), (root() / "none").string(), false, false).error().message,
        "AI_HARNESS_WORKSPACE_INVALID");

    auto named = root() / "by-folder";
    fs::create_directories(named);
    // An unreadable project.json does not stop the set-up. The title falls back to the name of the
    // folder.
    test::write_text(named / "project.json", "{broken");
    ASSERT_TRUE(harness_init(qf::test::ai_host(), named.string(), false, false));
    EXPECT_TRUE(test::read_text(named / "AGENTS.md").starts_with("# AGENTS.md \u2014 by-folder\n"));
}

TEST_F(ProjectToolsTest, EditorChecksTheToolBeforeTheWorkspaceAndOpensTheContextFile)
{
    test::FakePrograms fakes(root());
    auto ide = fakes.add("my-ide");
    // The tool is described as one that opens the context file, with an extra argument that has to
    // come before the path.
    Json tool
        = { { "id", "custom:ide" }, { "name", "IDE" }, { "path", ide.string() }, { "supportsProject", true },
              { "projectOpenMode", "contextFile" }, { "projectArgs", { "--new-window" } } };
    // The setting's value is a string that itself holds JSON, so the tool list is dumped once on
    // its own and again as part of the settings.
    test::write_text(config_dir() / "settings.json",
        Json { { "version", 21 }, { "values", { { "core.openTool.custom", Json::array({ tool }).dump() } } } }
            .dump());
    // The folder exists, but it is no valid workspace for the editor until it holds a
    // project.json, which the next step writes.
    EXPECT_EQ(project_open_editor(qf::test::ai_host(), workspace.string(), "custom:ide").error().message,
        "AI_OPEN_EDITOR_WORKSPACE_INVALID");
    test::write_text(workspace / "project.json", "{}");
    test::write_text(workspace / "CONTEXT.md", "ctx");
    // The blanks around the tool id are trimmed, and the result carries the clean id. The file is
    // opened, not the folder, because of the tool's open mode.
    auto opened = project_open_editor(qf::test::ai_host(), workspace.string(), " custom:ide ");
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_EQ(project_editor_open_result_json(*opened).dump(),
        Json({ { "ideId", "custom:ide" }, { "openedPath", (workspace / "CONTEXT.md").string() },
                 { "mode", "context" }, { "success", true }, { "error", nullptr } })
            .dump());
    // The launched program runs on its own, so the test has to wait for its record before it can
    // compare the arguments.
    auto recorded = fakes.wait_for("my-ide");
    ASSERT_TRUE(recorded);
    EXPECT_EQ(
        recorded->argv, (std::vector<std::string> { "--new-window", (workspace / "CONTEXT.md").string() }));

    // Tool and workspace are both unusable here, and the tool's error is the one reported, which
    // fixes the order of the checks. With no tool given, the id after the colon is empty.
    EXPECT_EQ(
        project_open_editor(qf::test::ai_host(), (root() / "none").string(), std::nullopt).error().message,
        "AI_OPEN_EDITOR_IDE_INVALID: ");
    // The message names the trimmed id, not the text as it was passed.
    EXPECT_EQ(project_open_editor(qf::test::ai_host(), workspace.string(), " no-such-tool ").error().message,
        "AI_OPEN_EDITOR_IDE_INVALID: no-such-tool");
}

} // namespace qf::ai
