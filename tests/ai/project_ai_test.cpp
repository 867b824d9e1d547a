/*
 * Checks the per-workspace document that records which agents a project uses, and the folders and
 * deploy places that follow from it. A first read creates the document from the configured
 * defaults, later reads clean what they find without writing, and setting the agents replaces the
 * list. Listing folders and choosing deploy places then combine that list with the agent targets,
 * so an agent has to be enabled in both. All tests of the fixture share one small set of targets
 * whose differences decide the expected results.
 */
#include "ai/project_ai.h"
#include "ai_test_env.h"
#include "common/json_full.h"

#include <gtest/gtest.h>

namespace qf::ai {

namespace {

namespace fs = std::filesystem;

// Fields that are not passed keep their defaults, and the global skills folder is among them, so
// tests about global places fill it in themselves.
AgentTarget target(
    std::string id, bool enabled, bool by_default, std::string skills = "", std::string rules = "")
{
    AgentTarget t;
    t.id = std::move(id);
    t.enabled = enabled;
    t.default_in_projects = by_default;
    t.project_skills_dir = std::move(skills);
    t.project_rules_dir = std::move(rules);
    return t;
}

// The targets are chosen to differ: "zeta" and "alpha" name the same folder in two spellings,
// "off" is a project default but disabled, and "plain" is enabled but no default. They are
// deliberately not in alphabetical order, which makes configuration order and sorted order
// distinguishable.
class ProjectAiTest : public test::AiTest {
protected:
    void SetUp() override
    {
        // GoogleTest calls just this override, so the base set-up has to be called by hand, before
        // root() is used.
        AiTest::SetUp();
        workspace = root() / "ws";
        fs::create_directories(workspace);
    }
    fs::path document() const { return workspace / ".qfd" / "ai-project.json"; }
    fs::path workspace;
    std::vector<AgentTarget> targets { target("zeta", true, true, ".agents\\skills\\"),
        target("alpha", true, true, ".agents/skills", ".alpha/rules"), target("off", false, true, ".off"),
        target("plain", true, false, ".plain") };
};

} // namespace

TEST_F(ProjectAiTest, TheFirstReadWritesTheDefaultsAndLaterReadsSortAndClean)
{
    // The blanks and the tab around the path are trimmed. The defaults come from
    // default_in_projects alone and in configuration order, which is why "off" is listed although
    // disabled and "plain" is not.
    auto first = load_ai_project_document("  " + workspace.string() + "\t", targets);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(first->enabled_agent_ids, (std::vector<std::string> { "zeta", "alpha", "off" }));
    auto text = test::read_text(document());
    EXPECT_TRUE(text.starts_with("{\n  \"schemaVersion\": 1,\n  \"enabledAgentIds\": [\n    \"zeta\","));
    EXPECT_EQ(text.back(), '}');
    auto second = load_ai_project_document(workspace.string(), targets);
    ASSERT_TRUE(second);
    // The same stored list now comes back sorted, while the equal time stamp below shows that
    // reading did not count as an update.
    EXPECT_EQ(second->enabled_agent_ids, (std::vector<std::string> { "alpha", "off", "zeta" }));
    EXPECT_EQ(second->updated_at, first->updated_at);

    // A foreign schema version is reported as 1, the unknown id "gone" is dropped and " alpha " is
    // trimmed, but the time stamp is passed through as stored.
    test::write_text(
        document(), R"({"schemaVersion":7,"enabledAgentIds":["gone"," alpha "],"updatedAt":42})");
    auto odd = load_ai_project_document(workspace.string(), targets);
    ASSERT_TRUE(odd);
    EXPECT_EQ(ai_project_document_json(*odd).dump(),
        R"({"schemaVersion":1,"enabledAgentIds":["alpha"],"updatedAt":42})");
    EXPECT_NE(test::read_text(document()).find("gone"), std::string::npos); // reading never rewrites
}

TEST_F(ProjectAiTest, BadWorkspacesAndBadDocuments)
{
    test::write_text(root() / "file", "x");
    // A blank path, a missing folder and a plain file all count as no workspace, and the three
    // entry points must report that with the same code.
    for (auto const& bad : { std::string("  "), (root() / "missing").string(), (root() / "file").string() }) {
        EXPECT_EQ(load_ai_project_document(bad, targets).error().message, "AI_PROJECT_WORKSPACE_INVALID");
        EXPECT_EQ(
            set_project_enabled_agents(bad, {}, targets).error().message, "AI_PROJECT_WORKSPACE_INVALID");
        EXPECT_EQ(project_ai_dirs(qf::test::ai_host(), bad, targets).error().message,
            "AI_PROJECT_WORKSPACE_INVALID");
    }
    // The three documents lack updatedAt, start with a byte-order mark and repeat a member. Each
    // of these counts as a parse failure.
    for (std::string broken : { R"({"schemaVersion":1,"enabledAgentIds":[]})", "\xEF\xBB\xBF{}",
             R"({"schemaVersion":1,"enabledAgentIds":[],"updatedAt":1,"updatedAt":2})" }) {
        test::write_text(document(), broken);
        auto loaded = load_ai_project_document(workspace.string(), targets);
        ASSERT_FALSE(loaded);
        EXPECT_TRUE(loaded.error().message.starts_with("Failed to parse ai-project.json: "))
            << loaded.error().message;
        // Setting the agents also fails on a document that cannot be read, so the user's broken
        // file is not overwritten with a new one.
        EXPECT_FALSE(set_project_enabled_agents(workspace.string(), { "alpha" }, targets));
        EXPECT_EQ(test::read_text(document()), broken);
    }
}

TEST_F(ProjectAiTest, SettingAgentsKeepsOnlyConfiguredIdsSortedOnce)
{
    // Ids are trimmed before they are compared, so " zeta" and "zeta " fall together. "nobody" has
    // no target and the empty id is dropped as well.
    auto set = set_project_enabled_agents(
        workspace.string(), { " zeta", "alpha", "zeta ", "nobody", "" }, targets);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->enabled_agent_ids, (std::vector<std::string> { "alpha", "zeta" }));
    auto stored = parse_ai_project_document(test::read_text(document()));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->enabled_agent_ids, set->enabled_agent_ids);
    EXPECT_EQ(stored->updated_at, set->updated_at);
    // The folder must hold the document alone afterwards, so a write may leave no temporary file
    // behind.
    std::vector<std::string> leftovers;
    for (auto const& entry : fs::directory_iterator(workspace / ".qfd"))
        leftovers.push_back(entry.path().filename().string());
    EXPECT_EQ(leftovers, std::vector<std::string> { "ai-project.json" });

    // The document lists "alpha" first, yet the result follows the targets, where "zeta" comes
    // first.
    auto agents = enabled_agents_for_project(targets, workspace.string());
    ASSERT_TRUE(agents);
    ASSERT_EQ(agents->size(), 2u);
    EXPECT_EQ((*agents)[0].id, "zeta"); // configuration order
}

TEST_F(ProjectAiTest, AiFoldersThatExist)
{
    ASSERT_TRUE(set_project_enabled_agents(workspace.string(), { "zeta", "alpha", "off", "plain" }, targets));
    fs::create_directories(workspace / ".agents" / "skills");
    fs::create_directories(workspace / ".off");
    fs::create_directories(workspace / ".plain");
    // Two agents share .agents/skills, which is listed once and with forward slashes. The folder
    // .off exists but its agent is disabled, .alpha/rules was not created, and .qfd is there
    // because setting the agents wrote the document into it.
    auto dirs = project_ai_dirs(qf::test::ai_host(), workspace.string(), targets);
    ASSERT_TRUE(dirs);
    EXPECT_EQ(ai_project_dirs_json(*dirs).dump(),
        Json::array(
            { Json { { "name", ".agents/skills" }, { "path", (workspace / ".agents/skills").string() } },
                Json { { "name", ".plain" }, { "path", (workspace / ".plain").string() } },
                Json { { "name", ".qfd" }, { "path", (workspace / ".qfd").string() } } })
            .dump());
}

TEST(ProjectAiPaths, JoinKeepsEverySegmentAsAComponent)
{
    // Backslashes separate segments on every platform, and empty or "." segments vanish. A leading
    // slash must not win: std::filesystem's own join would turn "/w" and "/abs" into "/abs". A
    // ".." is kept as it is, not resolved.
    EXPECT_EQ(join_workspace_path("/w", ".cursor\\skills"), fs::path("/w/.cursor/skills"));
    EXPECT_EQ(join_workspace_path("/w", "./a//b/"), fs::path("/w/a/b"));
    EXPECT_EQ(join_workspace_path("/w", "/abs"), fs::path("/w/abs"));
    EXPECT_EQ(join_workspace_path("/w", "../x"), fs::path("/w/../x"));
    EXPECT_EQ(normalize_os_path(qf::platform::platform_adapter(), "/w/a/"), "/w/a");
}

TEST_F(ProjectAiTest, DeployPlacesFollowTheRecordsAndSayWhereThereIsNone)
{
    // The rules hold pointers to members of AgentTarget, so the same function can serve different
    // kinds of place. The error codes and the wording of the skip reasons come from the caller
    // too.
    DeployPlaceRules const rules { .project_place = &AgentTarget::project_skills_dir,
        .global_place = &AgentTarget::global_skills_dir,
        .place_name = "skills dir",
        .none_enabled = "NONE_ENABLED",
        .workspace_invalid = "NO_WORKSPACE" };
    // Each place is flattened to "id=path" or "id=skip:reason", so order, paths and reasons are
    // compared in one go.
    auto ids = [](std::vector<DeployPlace> const& places) {
        std::vector<std::string> out;
        for (auto const& p : places)
            out.push_back(p.agent.id + "=" + (p.skip.empty() ? p.path.string() : "skip:" + p.skip));
        return out;
    };

    // Globally: every enabled agent in configuration order, its place expanded from the home folder.
    auto global_targets = targets;
    global_targets[0].global_skills_dir = "~/.zeta/skills";
    // "off" is missing because it is disabled. An enabled agent without a place stays in the
    // result with a reason, so that a caller can report it.
    auto global = deploy_places(qf::test::ai_host(), global_targets, std::nullopt, false, rules);
    ASSERT_TRUE(global) << global.error().message;
    auto home = std::string(std::getenv("HOME"));
    EXPECT_EQ(ids(*global),
        (std::vector<std::string> { "zeta=" + home + "/.zeta/skills",
            "alpha=skip:alpha: empty global skills dir", "plain=skip:plain: empty global skills dir" }));

    // In a workspace: the agents its document enables, their places inside it; one without a place is said.
    auto project_targets = targets;
    // A place of blanks alone counts as empty.
    project_targets[0].project_skills_dir = "  ";
    // This workspace has no document yet, so the defaults apply: "off" falls out as disabled and
    // "plain" as no default.
    auto project
        = deploy_places(qf::test::ai_host(), project_targets, " " + workspace.string() + " ", false, rules);
    ASSERT_TRUE(project) << project.error().message;
    EXPECT_EQ(ids(*project),
        (std::vector<std::string> { "zeta=skip:zeta: empty project skills dir",
            "alpha=" + (workspace / ".agents" / "skills").string() }));

    // Nothing enabled is the caller's error.
    auto none
        = deploy_places(qf::test::ai_host(), { target("off", false, true) }, std::nullopt, false, rules);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, "NONE_ENABLED");
}

} // namespace qf::ai
