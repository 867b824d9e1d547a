/*
 * Checks how library skills are put into agents' folders, as links or as marked copies, and taken
 * out again, for the whole user or for one project. The fixture builds a document with three
 * enabled agents, and the tests deploy from the library under config_dir() into folders below
 * root(), then look at the result lists and at the disk. The rule running through them is that a
 * folder deployment did not make is reported as skipped and left as it was. The later tests also
 * cover searching a project for skills and removing a skill together with its deployments.
 */
#include "ai/agents.h"
#include "ai/project_ai.h"
#include "ai/skill_deploy.h"
#include "ai/skill_deploy_records.h"
#include "ai_test_env.h"
#include "common/json_full.h"

#include <gtest/gtest.h>

namespace qf::ai {

namespace {

namespace fs = std::filesystem;

// Supplies a document that lives in memory for the length of a test; the tests change its mode or
// agents directly and pass it to the calls, without saving it.
class SkillDeployTest : public test::AiTest {
protected:
    void SetUp() override
    {
        AiTest::SetUp();
        document = merge_builtin_agent_targets(qf::test::ai_host(), {});
        for (auto const* id : { "cursor", "codex", "skills-manager" })
            EXPECT_TRUE(set_agent_enabled(qf::test::ai_host(), document, id, true));
        // Skills Manager has no project folder; its global one is blanked to see the skip.
        AgentTargetPatch blank;
        blank.global_skills_dir = " ";
        EXPECT_TRUE(update_agent_target(qf::test::ai_host(), document, "skills-manager", blank));
    }
    fs::path library() const { return config_dir() / ".agents" / "skills"; }
    // The nested docs/a.txt matters: it shows whether copies reach subfolders, and whether an
    // undeploy has deleted through a link into the library.
    fs::path add_skill(std::string const& name)
    {
        auto folder = library() / name;
        test::write_text(folder / "SKILL.md", "# " + name);
        test::write_text(folder / "docs" / "a.txt", "a");
        return folder;
    }
    AiConfigDocument document;
};

} // namespace

TEST_F(SkillDeployTest, LinkModeLinksEachAgentAndUndeployRemovesOnlyTheLinks)
{
    auto skill = add_skill("writer");
    // The spaces around the name are trimmed, so the results and the link carry "writer".
    auto deployed
        = skills_deploy(qf::test::ai_host(), config_dir(), document, " writer ", std::nullopt, false);
    ASSERT_TRUE(deployed) << deployed.error().message;
    auto cursor_link = root() / ".cursor" / "skills" / "writer";
    auto codex_link = root() / ".codex" / "skills" / "writer";
    // An agent without a folder does not fail the call: it is named under "skipped" with the
    // reason, and the others are still served. Codex comes before cursor although cursor was
    // enabled first.
    EXPECT_EQ(skill_deploy_result_json(*deployed).dump(),
        Json({ { "skillName", "writer" },
                 { "deployments",
                     { { { "skillName", "writer" }, { "agentId", "codex" }, { "scope", "global" },
                           { "junctionPath", codex_link.string() }, { "targetPath", skill.string() } },
                         { { "skillName", "writer" }, { "agentId", "cursor" }, { "scope", "global" },
                             { "junctionPath", cursor_link.string() }, { "targetPath", skill.string() } } } },
                 { "skipped", { "skills-manager: empty global skills dir" } } })
            .dump());
    EXPECT_TRUE(fs::is_symlink(cursor_link));
    // The link holds the resolved path of the skill, so the expected side is resolved too. The two
    // spellings would differ if the test root were itself reached through a link.
    EXPECT_EQ(fs::read_symlink(cursor_link), fs::canonical(skill));
    // Again: found in place, left alone.
    auto again = skills_deploy(qf::test::ai_host(), config_dir(), document, "writer", std::nullopt, false);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->deployments.size(), 2u);

    // A plain folder of the user's own at an agent's place is a conflict, never replaced.
    fs::remove(codex_link);
    // The link has to be gone by now: written through it, mine.txt would land in the library's own
    // skill folder.
    test::write_text(codex_link / "mine.txt", "mine");
    again = skills_deploy(qf::test::ai_host(), config_dir(), document, "writer", std::nullopt, false);
    ASSERT_TRUE(again);
    // The call still succeeds when an agent's place is taken; the conflict shows up only as an
    // entry in the skipped list.
    EXPECT_EQ(again->skipped.front(),
        "codex: AI_DEPLOY_TARGET_CONFLICT: " + codex_link.string() + " already exists");

    auto undeployed
        = skills_deploy(qf::test::ai_host(), config_dir(), document, "writer", std::nullopt, true);
    ASSERT_TRUE(undeployed);
    // symlink_status looks at the link itself. A plain exists() follows it and would also report
    // false for a link left dangling.
    EXPECT_FALSE(fs::exists(fs::symlink_status(cursor_link)));
    EXPECT_EQ(test::read_text(skill / "docs" / "a.txt"), "a"); // never deleted through the link
    EXPECT_EQ(test::read_text(codex_link / "mine.txt"), "mine");
    // Just the conflict is listed: an agent with a blank folder is reported when deploying but not
    // when undeploying.
    ASSERT_EQ(undeployed->skipped.size(), 1u);
    EXPECT_EQ(undeployed->skipped[0],
        "codex: AI_DEPLOY_TARGET_CONFLICT: " + codex_link.string() + " is not an QFD-managed skill deploy");
}

TEST_F(SkillDeployTest, CopyModeWritesMarkedCopiesAndReplacesOnlyItsOwn)
{
    auto skill = add_skill("writer");
    // The link points at root(), which also holds the .cursor folder being written, so a copy that
    // followed it would take in its own destination.
    fs::create_symlink(root(), skill / "home-link");
    // The mode is read from the document at each call, so the same call now makes copies.
    document.skill_deploy_mode = "copy";
    auto deployed = skills_deploy(qf::test::ai_host(), config_dir(), document, "writer", std::nullopt, false);
    ASSERT_TRUE(deployed) << deployed.error().message;
    auto copy = root() / ".cursor" / "skills" / "writer";
    EXPECT_FALSE(fs::is_symlink(copy));
    EXPECT_EQ(test::read_text(copy / "docs" / "a.txt"), "a");
    EXPECT_FALSE(fs::exists(fs::symlink_status(copy / "home-link")));
    // This marker is what later tells a managed copy from a user's folder, so its exact text is
    // pinned, final newline included.
    EXPECT_EQ(test::read_text(copy / "_qfd_deploy.json"),
        "{\n  \"managedBy\": \"qfd\",\n  \"skillName\": \"writer\",\n  \"mode\": \"copy\"\n}\n");
    // A copy does not follow the library as a link does; the change arrives with the next deploy,
    // which may replace the folder because it carries the marker.
    test::write_text(skill / "docs" / "a.txt", "changed");
    ASSERT_TRUE(skills_deploy(qf::test::ai_host(), config_dir(), document, "writer", std::nullopt, false));
    EXPECT_EQ(test::read_text(copy / "docs" / "a.txt"), "changed");

    auto undeployed
        = skills_deploy(qf::test::ai_host(), config_dir(), document, "writer", std::nullopt, true);
    ASSERT_TRUE(undeployed);
    EXPECT_EQ(undeployed->deployments.size(), 2u);
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_TRUE(fs::exists(skill / "SKILL.md"));
    // Undeploying removes the skill's folder but not the agent's skills folder around it, which
    // may hold other skills.
    EXPECT_TRUE(fs::is_directory(root() / ".cursor" / "skills"));
}

TEST_F(SkillDeployTest, HostileNamesStayInsideTheirFolders)
{
    // Names that would mean something to a shell or an expansion are plain names here.
    for (std::string name : { "a & b", "%USERPROFILE%", "$(touch pwned)", "x;rm -rf ~" }) {
        // Each name goes through a full deploy and undeploy, and the library folder must outlive
        // both.
        auto skill = add_skill(name);
        auto deployed = skills_deploy(qf::test::ai_host(), config_dir(), document, name, std::nullopt, false);
        ASSERT_TRUE(deployed) << name << ": " << deployed.error().message;
        EXPECT_TRUE(fs::is_symlink(root() / ".cursor" / "skills" / name)) << name;
        ASSERT_TRUE(skills_deploy(qf::test::ai_host(), config_dir(), document, name, std::nullopt, true));
        EXPECT_TRUE(fs::exists(skill / "SKILL.md"));
    }
    EXPECT_FALSE(fs::exists(root() / "pwned"));
    // None of these exists in the library, yet the answer is "invalid" and not "unknown", so the
    // name is checked before it is looked up. The backslash is refused too, although POSIX allows
    // it in a file name.
    for (std::string name : { "..", "../escape", "a/b", "a\\b" })
        EXPECT_EQ(skills_deploy(qf::test::ai_host(), config_dir(), document, name, std::nullopt, false)
                      .error()
                      .message,
            "AI_SKILL_NAME_INVALID")
            << name;
    EXPECT_EQ(skills_deploy(qf::test::ai_host(), config_dir(), document, "absent", std::nullopt, false)
                  .error()
                  .message,
        "AI_SKILL_UNKNOWN");
}

TEST_F(SkillDeployTest, ProjectScopeAndSearch)
{
    add_skill("writer");
    auto workspace = root() / "ws";
    fs::create_directories(workspace);
    EXPECT_EQ(skills_deploy(
                  qf::test::ai_host(), config_dir(), document, "writer", (root() / "none").string(), false)
                  .error()
                  .message,
        "AI_PROJECT_WORKSPACE_INVALID");
    // A project has its own choice of agents. Codex is enabled in the document but not chosen
    // here, so it gets no deployment and is not listed as skipped either.
    ASSERT_TRUE(set_project_enabled_agents(
        workspace.string(), { "cursor", "skills-manager" }, document.agent_targets));
    auto deployed
        = skills_deploy(qf::test::ai_host(), config_dir(), document, "writer", workspace.string(), false);
    ASSERT_TRUE(deployed) << deployed.error().message;
    ASSERT_EQ(deployed->deployments.size(), 1u);
    EXPECT_EQ(deployed->deployments[0].scope, "project");
    EXPECT_EQ(deployed->deployments[0].junction_path, (workspace / ".cursor" / "skills" / "writer").string());
    // Skills Manager is skipped here for lack of a project folder, a different reason from the
    // blanked global one.
    EXPECT_EQ(deployed->skipped, std::vector<std::string> { "skills-manager: empty project skills dir" });

    // The four places test how far the search goes. Direct subfolders and the workspace itself
    // count, the latter under its folder name "ws"; deep/inner lies two levels down and is not
    // found. The earlier deployment adds "writer" from cursor's project folder.
    test::write_text(workspace / "Beta" / "SKILL.md", "b");
    test::write_text(workspace / "gamma" / "SKILL.md", "g");
    test::write_text(workspace / "deep" / "inner" / "SKILL.md", "x");
    test::write_text(workspace / "SKILL.md", "ws");
    auto found = search_project_skills(qf::test::ai_host(), document, workspace.string());
    ASSERT_TRUE(found) << found.error().message;
    // The path given for "writer" is the link's place in the project, not the library folder it
    // leads to.
    EXPECT_EQ(project_skill_matches_json(*found).dump(),
        Json::array(
            { Json { { "name", "Beta" }, { "path", (workspace / "Beta").string() } },
                Json { { "name", "gamma" }, { "path", (workspace / "gamma").string() } },
                Json { { "name", "writer" }, { "path", (workspace / ".cursor/skills/writer").string() } },
                Json { { "name", "ws" }, { "path", workspace.string() } } })
            .dump());
    // The same missing folder gives another code here than it does when deploying, so callers
    // cannot treat the two alike.
    EXPECT_EQ(
        search_project_skills(qf::test::ai_host(), document, (root() / "none").string()).error().message,
        "AI_DEPLOY_PROJECT_REQUIRED");

    auto undeployed
        = skills_deploy(qf::test::ai_host(), config_dir(), document, "writer", workspace.string(), true);
    ASSERT_TRUE(undeployed);
    EXPECT_FALSE(fs::exists(fs::symlink_status(workspace / ".cursor" / "skills" / "writer")));
}

// Removing a skill from the library takes with it the links into its folder and the marked copies that
// deployment made, in both scopes, also those made before deployments were recorded; a folder of the
// user's own under the same name, and another skill's deployments, stay.
TEST_F(SkillDeployTest, RemovingASkillTakesWhatDeploymentMadeOfItAndNothingElse)
{
    auto host = qf::test::ai_host();
    auto skill = add_skill("writer");
    add_skill("other");
    ASSERT_TRUE(skills_deploy(host, config_dir(), document, "writer", std::nullopt, false));
    ASSERT_TRUE(skills_deploy(host, config_dir(), document, "other", std::nullopt, false));
    // The global links predate the record: only the agents' folders find them.
    fs::remove(config_dir() / SKILL_DEPLOYS_FILE);
    auto workspace = root() / "ws";
    fs::create_directories(workspace);
    ASSERT_TRUE(set_project_enabled_agents(workspace.string(), { "cursor" }, document.agent_targets));
    // From here on deployments are copies, so one removal has to deal with global links and a
    // project copy. The removal call is not told the workspace, so it has to learn of it from what
    // this deployment recorded.
    document.skill_deploy_mode = "copy";
    ASSERT_TRUE(skills_deploy(host, config_dir(), document, "writer", workspace.string(), false));
    auto project_copy = workspace / ".cursor" / "skills" / "writer";
    ASSERT_TRUE(fs::is_regular_file(project_copy / "_qfd_deploy.json"));
    // A disabled agent's folder of the user's own, and a marked copy of another skill under this name.
    auto own = root() / ".claude" / "skills" / "writer";
    test::write_text(own / "notes.md", "mine");
    auto foreign = root() / ".gemini" / "skills" / "writer";
    // The marker names "other" while the folder is called "writer": a marker alone is not enough,
    // its skill name must match too.
    test::write_text(foreign / "_qfd_deploy.json", deploy_marker_text("other"));

    auto removal = remove_skill_and_deployments(host, config_dir(), document, " writer ");
    ASSERT_TRUE(removal) << removal.error().message;
    EXPECT_FALSE(fs::exists(skill));
    // Paired as agent/scope and path, so that one comparison checks the order as well: the
    // recorded project copy first, then the global links found in the agents' folders.
    std::vector<std::pair<std::string, std::string>> removed;
    for (auto const& d : removal->removed) {
        removed.emplace_back(d.agent_id + "/" + d.scope, d.junction_path);
        EXPECT_FALSE(fs::exists(fs::symlink_status(d.junction_path))) << d.junction_path;
    }
    EXPECT_EQ(removed,
        (std::vector<std::pair<std::string, std::string>> { { "cursor/project", project_copy.string() },
            { "codex/global", (root() / ".codex" / "skills" / "writer").string() },
            { "cursor/global", (root() / ".cursor" / "skills" / "writer").string() } }));
    // Neither agent was enabled in SetUp, yet both are reported: removal looks into the folders of
    // disabled agents too, since a deployment may date from when they were enabled.
    EXPECT_EQ(removal->skipped,
        (std::vector<std::string> {
            "claude-code: AI_DEPLOY_TARGET_CONFLICT: " + own.string() + " is not an QFD-managed skill deploy",
            "gemini-cli: AI_DEPLOY_TARGET_CONFLICT: " + foreign.string()
                + " is not an QFD-managed skill deploy" }));
    EXPECT_EQ(test::read_text(own / "notes.md"), "mine");
    EXPECT_TRUE(fs::exists(foreign / "_qfd_deploy.json"));
    EXPECT_TRUE(fs::is_symlink(root() / ".codex" / "skills" / "other"));
    EXPECT_TRUE(fs::exists(library() / "other" / "SKILL.md"));
    // The listing in the result is taken after the removal, so "other" is the one skill left in
    // it.
    EXPECT_EQ(removal->listing.skills.size(), 1u);
    auto records = load_skill_deploy_records(config_dir());
    ASSERT_TRUE(records);
    // Checks just that no record of "writer" remains; the record file was deleted after "other"
    // was deployed, so nothing is asked about that one.
    EXPECT_TRUE(std::none_of(
        records->begin(), records->end(), [](auto const& r) { return r.skill_name == "writer"; }));
}

} // namespace qf::ai
