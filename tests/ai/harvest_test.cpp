/*
 * Scans an agent's own files for MCP servers and skills, then imports candidates into the catalog
 * document or the skills library. Both tests call the functions directly and share one document
 * built by the fixture, where claude-code is enabled; the agents they leave disabled supply the
 * refusal cases. The MCP half imports hand-made candidates, while the skills half feeds the scan's
 * own result back with bad entries added.
 */
#include "ai/agents.h"
#include "ai/harvest.h"
#include "ai_test_env.h"
#include "common/json_full.h"

#include <gtest/gtest.h>

namespace qf::ai {

namespace {

namespace fs = std::filesystem;

class HarvestTest : public test::AiTest {
protected:
    void SetUp() override
    {
        AiTest::SetUp();
        // Merging into an empty document supplies the agent targets. This has to come before
        // enabling, because the enabled flag is kept in the document that the scans and imports
        // consult.
        document = merge_builtin_agent_targets(qf::test::ai_host(), {});
        EXPECT_TRUE(set_agent_enabled(qf::test::ai_host(), document, "claude-code", true));
    }
    AiConfigDocument document;
};

// Success becomes an empty string, so one comparison checks both that a call failed and with which
// code.
std::string error_of(auto const& result) { return result ? "" : result.error().message; }

} // namespace

TEST_F(HarvestTest, McpScanOffersTheAgentsOwnServersOnly)
{
    // The keys cover the filter: "qfd__files" is dropped for its prefix, "broken" because its
    // value is no object, and the blank key because nothing is left after trimming. " qfd__x "
    // stays, since the prefix is looked for before the spaces are trimmed.
    test::write_text(root() / ".claude.json",
        R"({"mcpServers":{"github":{"command":"gh"},"Filesystem":{"b":1,"a":2},"qfd__files":{},"broken":"x",)"
        R"("  ":{}," qfd__x ":{},"Foo":{},"foo":{}}})");
    ASSERT_TRUE(upsert_mcp_catalog_entry(document, "github", "GitHub", "{}"));
    auto scan = harvest_mcp_scan(qf::test::ai_host(), document, "claude-code");
    ASSERT_TRUE(scan) << scan.error().message;
    std::vector<std::string> ids, names;
    for (auto const& c : scan->candidates) {
        ids.push_back(c.id);
        names.push_back(c.display_name);
    }
    // Ids are lower-cased, so "Foo" and "foo" both yield "foo". The scan keeps both and orders
    // them by display name.
    EXPECT_EQ(ids, (std::vector<std::string> { "filesystem", "foo", "foo", "github", "qfd__x" }));
    EXPECT_EQ(names, (std::vector<std::string> { "Filesystem", "Foo", "foo", "github", "qfd__x" }));
    EXPECT_EQ(scan->candidates[0].server_json, R"({"a":2,"b":1})");
    EXPECT_TRUE(scan->candidates[3].already_in_catalog);
    EXPECT_EQ(scan->source_path, (root() / ".claude.json").string());

    EXPECT_EQ(
        error_of(harvest_mcp_scan(qf::test::ai_host(), document, "Claude-code")), "AI_HARVEST_AGENT_UNKNOWN");
    EXPECT_EQ(
        error_of(harvest_mcp_scan(qf::test::ai_host(), document, "cursor")), "AI_HARVEST_AGENT_NOT_ENABLED");
    ASSERT_TRUE(set_agent_enabled(qf::test::ai_host(), document, "cursor", true));
    EXPECT_EQ(error_of(harvest_mcp_scan(qf::test::ai_host(), document, "cursor")), "AI_HARVEST_PATH_INVALID");
    test::write_text(root() / ".claude.json", "[]");
    EXPECT_EQ(
        error_of(harvest_mcp_scan(qf::test::ai_host(), document, "claude-code")), "AI_MCP_IMPORT_INVALID");

    auto before = document;
    // The first candidate is acceptable and the second is not, so an unchanged document shows that
    // sources are checked before anything is added.
    std::vector<HarvestMcpCandidate> with_disabled { { "a", "A", "{}", false, "claude-code" },
        { "b", "B", "{}", false, "codex" } };
    EXPECT_EQ(error_of(harvest_mcp_import(document, with_disabled)), "AI_HARVEST_AGENT_NOT_ENABLED");
    EXPECT_EQ(document, before);
    std::vector<HarvestMcpCandidate> candidates { { "filesystem", "Filesystem", R"({"a":2})", false,
                                                      "claude-code" },
        { "filesystem", "Again", "{}", false, "claude-code" },
        { "my server", "x", "{}", false, "claude-code" }, { "Foo", "Foo", "{}", false, "claude-code" } };
    auto imported = harvest_mcp_import(document, candidates);
    ASSERT_TRUE(imported);
    EXPECT_EQ(mcp_import_result_json(*imported).dump(),
        R"({"added":["filesystem","Foo"],"skipped":["filesystem","my server"]})");
}

TEST_F(HarvestTest, SkillsScanAndImport)
{
    auto agent = root() / ".claude" / "skills";
    for (auto const* name : { "b", "B", "a" })
        test::write_text(agent / name / "SKILL.md", name);
    fs::create_directories(agent / "no-manifest");
    test::write_text(root() / "elsewhere" / "SKILL.md", "linked");
    fs::create_directory_symlink(root() / "elsewhere", agent / "linked");
    // The library copy of "a" has other content than the agent's, so an overwrite by the import
    // would show.
    test::write_text(config_dir() / ".agents" / "skills" / "a" / "SKILL.md", "library");
    auto scan = harvest_skills_scan(qf::test::ai_host(), config_dir(), document, "claude-code");
    ASSERT_TRUE(scan) << scan.error().message;
    std::vector<std::string> names;
    for (auto const& c : scan->candidates)
        names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string> { "B", "a", "b", "linked" }));
    EXPECT_TRUE(scan->candidates[1].already_in_library);
    EXPECT_FALSE(scan->candidates[2].already_in_library);

    auto candidates = scan->candidates;
    // From the library folder this name would lead to .agents/escape. The next line repeats "b",
    // which must be imported once and skipped once.
    candidates.push_back({ "../escape", (agent / "b").string(), false, "claude-code" });
    candidates.push_back(candidates[2]);
    auto imported = harvest_skills_import(qf::test::ai_host(), config_dir(), document, candidates);
    ASSERT_TRUE(imported) << imported.error().message;
    EXPECT_EQ(imported->imported, (std::vector<std::string> { "B", "b", "linked" }));
    EXPECT_EQ(imported->skipped, (std::vector<std::string> { "a", "../escape", "b" }));
    EXPECT_FALSE(fs::exists(config_dir() / ".agents" / "escape"));
    EXPECT_EQ(test::read_text(config_dir() / ".agents" / "skills" / "a" / "SKILL.md"), "library");
    EXPECT_EQ(imported->listing.skills.size(), 4u);

    EXPECT_EQ(error_of(harvest_skills_scan(qf::test::ai_host(), config_dir(), document, "codex")),
        "AI_HARVEST_AGENT_NOT_ENABLED");
    // Unlike a bad name, which is skipped, a candidate from a disabled agent fails the whole call.
    candidates.push_back({ "x", "/", false, "codex" });
    EXPECT_EQ(error_of(harvest_skills_import(qf::test::ai_host(), config_dir(), document, candidates)),
        "AI_HARVEST_AGENT_NOT_ENABLED");
}

} // namespace qf::ai
