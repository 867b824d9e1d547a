/*
 * Checks the list of agent targets in the AI configuration document. merge_builtin_agent_targets
 * joins the stored targets with the built-in catalogue, upgrades old entries by schema version and
 * marks the tools found on disk. The editing functions then add, patch, enable or remove targets
 * in a document passed by reference, and report refusals as AI_ codes in the error message. The
 * remaining tests cover default paths and agent ids, on which the merge and the custom targets
 * build.
 */
#include "ai/agents.h"
#include "ai_test_env.h"
#include "common/json_full.h"
#include "common/ordering.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qf::ai {

namespace {

namespace fs = std::filesystem;

// Merging looks for tools below the home folder, so these tests need the private home of AiTest.
// With a developer's real home, installed tools could turn up as discovered and break the
// expectations.
class AgentMergeTest : public test::AiTest { };

// Returns a reference into the document's own list, so it must not be used once that list changes
// or the document is assigned anew. Tests that merge or edit again look the target up afresh.
AgentTarget const& by_id(AiConfigDocument const& d, std::string const& id)
{
    auto it = std::find_if(
        d.agent_targets.begin(), d.agent_targets.end(), [&](auto const& t) { return t.id == id; });
    EXPECT_NE(it, d.agent_targets.end()) << id;
    return *it;
}

// An id that is not in the list gives the list's size, not an error.
size_t index_of(AiConfigDocument const& d, std::string const& id)
{
    auto it = std::find_if(
        d.agent_targets.begin(), d.agent_targets.end(), [&](auto const& t) { return t.id == id; });
    return static_cast<size_t>(it - d.agent_targets.begin());
}

// The fixed times 5 and 6 differ from each other and from a current timestamp, so a test can tell
// a preserved time from a newly set one.
AgentTarget stored(std::string id, std::string name, std::string kind)
{
    AgentTarget t;
    t.id = std::move(id);
    t.display_name = std::move(name);
    t.kind = std::move(kind);
    t.created_at = 5;
    t.updated_at = 6;
    return t;
}

} // namespace

TEST(AgentDefaultPaths, LocalisedForTheSeparator)
{
    struct Case {
        char const* table;
        char const* slash;
    };
    // For a slash host the leading profile placeholder becomes ~ whatever its case, outer spaces
    // go and backslashes turn into slashes. %appdata% also maps to plain ~, so "  %appdata%\Tool\x
    // " gives ~/Tool/x. For a backslash host the text comes back unchanged, outer spaces included.
    Case const cases[] = {
        { "%USERPROFILE%\\.cursor\\skills", "~/.cursor/skills" },
        { "  %appdata%\\Tool\\x  ", "~/Tool/x" },
        { "%LocalAppData%\\T", "~/T" },
        { ".cursor\\skills", ".cursor/skills" },
        { "~/.codex/skills", "~/.codex/skills" },
        { "", "" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(localize_default_agent_path(c.table, '/'), c.slash) << c.table;
        EXPECT_EQ(localize_default_agent_path(c.table, '\\'), c.table) << c.table;
    }
}

TEST_F(AgentMergeTest, AnEmptyDocumentGetsTheCatalogueSortedByName)
{
    AiConfigDocument d;
    d.schema_version = 0;
    d.skill_deploy_mode = "  COPY ";
    auto merged = merge_builtin_agent_targets(qf::test::ai_host(), d);
    EXPECT_EQ(merged.schema_version, 4u);
    EXPECT_EQ(merged.skill_deploy_mode, "copy");
    ASSERT_EQ(merged.agent_targets.size(), 58u);
    for (auto const& t : merged.agent_targets) {
        EXPECT_EQ(t.kind, "builtin");
        // discovered is false throughout because the private home is still empty.
        EXPECT_FALSE(t.enabled || t.default_in_projects || t.discovered) << t.id;
        EXPECT_EQ(t.mcp_usage_prompt, "");
        EXPECT_EQ(t.created_at, t.updated_at);
    }
    EXPECT_TRUE(std::is_sorted(merged.agent_targets.begin(), merged.agent_targets.end(),
        [](auto const& a, auto const& b) { return cmp_ignore_ascii_case(a.display_name, b.display_name); }));
    EXPECT_LT(index_of(merged, "amp"), index_of(merged, "antigravity"));
    EXPECT_LT(index_of(merged, "antigravity"), index_of(merged, "autoclaw"));
    auto const& claude = by_id(merged, "claude-code");
    EXPECT_EQ(claude.global_skills_dir, "~/.claude/skills");
    EXPECT_EQ(claude.global_mcp_path, "~/.claude.json");
    EXPECT_EQ(claude.project_mcp_path, ".mcp.json");
    EXPECT_EQ(claude.global_rules_path, "~/.claude/CLAUDE.md");
    EXPECT_EQ(claude.project_rules_dir, ".claude");
    EXPECT_EQ(by_id(merged, "cursor").project_skills_dir, ".cursor/skills");
    EXPECT_EQ(by_id(merged, "goose").global_sessions_dir, "~/.config/goose/sessions");
}

TEST_F(AgentMergeTest, StoredTargetsAreUpgradedByVersion)
{
    AiConfigDocument d;
    d.schema_version = 2;
    auto claude = stored("claude-code", "Claude Code", "");
    claude.global_skills_dir = "%USERPROFILE%\\.claude\\skills"; // untouched default: re-formed
    claude.global_mcp_path = "D:\\mine.json"; // changed by the user: kept
    auto cursor = stored("cursor", "My Cursor", "builtin");
    // The upgrade does not replace a rules path that already has text; it fills the empty one on
    // claude-code.
    cursor.global_rules_path = "keep";
    cursor.enabled = true;
    // codex is a catalogue id, yet its stored kind stays custom. Only the empty kind on
    // claude-code is replaced by builtin.
    auto codex = stored("codex", "Codex", "custom");
    auto gone = stored("retired-tool", "Retired", "builtin");
    auto mine = stored("custom-mine", "Mine", "custom");
    mine.enabled = true;
    d.agent_targets = { claude, cursor, codex, gone, mine };

    auto merged = merge_builtin_agent_targets(qf::test::ai_host(), d);
    // The catalogue gives 58 targets. claude-code, cursor and codex match entries in it, so just
    // retired-tool and custom-mine add to the count: 58 + 2 = 60.
    EXPECT_EQ(merged.agent_targets.size(), 60u);
    auto const& c = by_id(merged, "claude-code");
    EXPECT_EQ(c.kind, "builtin");
    EXPECT_EQ(c.global_rules_path, "~/.claude/CLAUDE.md"); // filled (below 3) then re-formed (3 or below)
    EXPECT_EQ(c.global_skills_dir, "~/.claude/skills");
    EXPECT_EQ(c.global_mcp_path, "D:\\mine.json");
    EXPECT_EQ(c.created_at, 5u);
    EXPECT_EQ(by_id(merged, "cursor").display_name, "My Cursor");
    EXPECT_EQ(by_id(merged, "cursor").global_rules_path, "keep");
    EXPECT_TRUE(by_id(merged, "cursor").enabled);
    EXPECT_FALSE(by_id(merged, "cursor").default_in_projects); // version 2: not migrated
    EXPECT_EQ(by_id(merged, "codex").kind, "custom");
    EXPECT_EQ(by_id(merged, "retired-tool").kind, "builtin");
    EXPECT_EQ(by_id(merged, "custom-mine").updated_at, 6u);

    // Below version 2 the merge also sets default_in_projects on enabled targets. cursor and
    // custom-mine are both enabled, so the same stored data that gave false for cursor at version
    // 2 now gives true.
    d.schema_version = 1;
    merged = merge_builtin_agent_targets(qf::test::ai_host(), d);
    EXPECT_TRUE(by_id(merged, "cursor").default_in_projects);
    EXPECT_TRUE(by_id(merged, "custom-mine").default_in_projects);

    // Version 4 and above leaves stored paths alone.
    d.schema_version = 9;
    merged = merge_builtin_agent_targets(qf::test::ai_host(), d);
    EXPECT_EQ(merged.schema_version, 4u);
    EXPECT_EQ(by_id(merged, "claude-code").global_skills_dir, "%USERPROFILE%\\.claude\\skills");
    EXPECT_EQ(by_id(merged, "claude-code").global_rules_path, "");
}

TEST_F(AgentMergeTest, DiscoveredFollowsTheSkillsFolderOrTheMcpFile)
{
    // Each tool gets one of the two signs: claude-code its MCP file, codex its skills folder.
    // Either is enough, and the ids come out in the order of the merged list.
    test::write_text(root() / ".claude.json", "{}");
    fs::create_directories(root() / ".codex" / "skills");
    auto merged = merge_builtin_agent_targets(qf::test::ai_host(), {});
    std::vector<std::string> found;
    for (auto const& t : merged.agent_targets)
        if (t.discovered)
            found.push_back(t.id);
    EXPECT_EQ(found, (std::vector<std::string> { "claude-code", "codex" }));
}

TEST(AgentIds, ValidationAndDerivation)
{
    // An expected text starting with AI_ is an error code, and an empty one means the id must come
    // back as it went in. Ids are trimmed and lowercased, 64 characters pass and 65 fail, and a
    // hyphen may not stand at either end, while an underscore may.
    std::pair<std::string, char const*> const cases[] = {
        { "  Custom-Tool ", "custom-tool" },
        { "_a_", "_a_" },
        { std::string(64, 'a'), "" },
        { std::string(65, 'a'), "AI_AGENT_ID_INVALID" },
        { "-a", "AI_AGENT_ID_INVALID" },
        { "a-", "AI_AGENT_ID_INVALID" },
        { "a.b", "AI_AGENT_ID_INVALID" },
        { "  ", "AI_AGENT_ID_EMPTY" },
    };
    for (auto const& [in, expected] : cases) {
        auto id = validate_agent_id(in);
        if (std::string(expected).starts_with("AI_")) {
            ASSERT_FALSE(id) << in;
            EXPECT_EQ(id.error().message, expected);
        } else {
            ASSERT_TRUE(id) << in;
            EXPECT_EQ(*id, *expected ? expected : in);
        }
    }
    // Other characters become hyphens, runs of them shrink to one and outer ones are dropped
    // before the prefix is added. A name with no usable character leaves the bare "custom-", which
    // ends in a hyphen and so fails validation; the 工具 case further down relies on that.
    EXPECT_EQ(derive_custom_agent_id("My Tool_2.0"), "custom-my-tool-2-0");
    EXPECT_EQ(derive_custom_agent_id("--A  b--"), "custom-a-b");
    EXPECT_EQ(derive_custom_agent_id("工具"), "custom-");
}

// One document runs through the whole test, so later steps count on what earlier ones left: 58
// targets, 59 with the custom one, and 58 again after its removal.
TEST_F(AgentMergeTest, CustomTargetsAndPatches)
{
    auto d = merge_builtin_agent_targets(qf::test::ai_host(), {});
    // No id is set, so it is derived from the trimmed name: " amp tools " gives custom-amp-tools.
    // The second upsert arrives at the same id and therefore updates.
    CustomAgentTargetInput input;
    input.display_name = " amp tools ";
    input.global_skills_dir = "  ~/.amp-tools/skills ";
    input.mcp_usage_prompt = "  kept as sent ";
    ASSERT_TRUE(upsert_custom_agent_target(qf::test::ai_host(), d, input));
    auto const& added = by_id(d, "custom-amp-tools");
    EXPECT_EQ(added.kind, "custom");
    EXPECT_EQ(added.display_name, "amp tools");
    EXPECT_EQ(added.global_skills_dir, "~/.amp-tools/skills");
    EXPECT_EQ(added.mcp_usage_prompt, "  kept as sent ");
    EXPECT_EQ(index_of(d, "custom-amp-tools"), index_of(d, "amp") + 1);

    // Same name again: an update, not a second target.
    input.global_skills_dir = "~/other";
    ASSERT_TRUE(upsert_custom_agent_target(qf::test::ai_host(), d, input));
    EXPECT_EQ(d.agent_targets.size(), 59u);
    EXPECT_EQ(by_id(d, "custom-amp-tools").global_skills_dir, "~/other");

    struct Bad {
        std::optional<std::string> id;
        char const* name;
        char const* code;
    };
    // An absent id is derived from the name, but an id given as an empty string is an error of its
    // own. "Codex" is lowercased before the comparison, so it collides with the built-in codex
    // just as "cursor" does with its namesake.
    Bad const errors[] = {
        { std::nullopt, "  ", "AI_AGENT_NAME_EMPTY" },
        { std::nullopt, "工具", "AI_AGENT_ID_INVALID" },
        { "", "x", "AI_AGENT_ID_EMPTY" },
        { "cursor", "x", "AI_AGENT_ID_CONFLICT" },
        { "Codex", "x", "AI_AGENT_ID_CONFLICT" },
    };
    for (auto const& [id, name, code] : errors) {
        auto copy = d;
        CustomAgentTargetInput bad;
        bad.id = id;
        bad.display_name = name;
        auto result = upsert_custom_agent_target(qf::test::ai_host(), copy, bad);
        ASSERT_FALSE(result) << code;
        EXPECT_EQ(result.error().message, code);
    }

    // Patches: trimmed paths, null members leave fields, an empty name refuses the whole patch.
    auto patch = parse_agent_target_patch(
        Json::parse(R"({"globalSkillsDir":"   ","enabled":null,"mcpUsagePrompt":" p ","other":5})"));
    ASSERT_TRUE(patch);
    // The file is written after the merge, so discovered can only become true if the update itself
    // looks at the disk again.
    test::write_text(root() / ".claude.json", "{}");
    ASSERT_TRUE(update_agent_target(qf::test::ai_host(), d, "claude-code", *patch));
    auto const& claude = by_id(d, "claude-code");
    EXPECT_EQ(claude.global_skills_dir, "");
    EXPECT_TRUE(claude.discovered); // the MCP file alone
    EXPECT_FALSE(claude.enabled);
    EXPECT_EQ(claude.mcp_usage_prompt, " p ");
    auto before = d;
    // The patch also carries a valid enabled value, so the comparison with before would reveal a
    // partly applied patch.
    auto bad_name = parse_agent_target_patch(Json::parse(R"({"displayName":"  ","enabled":true})"));
    EXPECT_EQ(update_agent_target(qf::test::ai_host(), d, "claude-code", *bad_name).error().message,
        "AI_AGENT_NAME_EMPTY");
    EXPECT_EQ(d, before);
    EXPECT_FALSE(parse_agent_target_patch(Json::parse(R"({"enabled":"yes"})")));
    // Lookups take the id exactly as given: unlike validate_agent_id, they neither lowercase
    // "Claude-code" nor trim "cursor ".
    EXPECT_EQ(
        update_agent_target(qf::test::ai_host(), d, "Claude-code", {}).error().message, "AI_AGENT_UNKNOWN");
    EXPECT_EQ(set_agent_enabled(qf::test::ai_host(), d, "cursor ", true).error().message, "AI_AGENT_UNKNOWN");

    EXPECT_EQ(remove_custom_agent_target(d, "claude-code").error().message, "AI_AGENT_BUILTIN_REMOVE");
    ASSERT_TRUE(remove_custom_agent_target(d, "custom-amp-tools"));
    EXPECT_EQ(d.agent_targets.size(), 58u);
}

} // namespace qf::ai
