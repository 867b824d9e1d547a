/*
 * Checks how the AI configuration document is read from and written to JSON. parse_ai_config
 * returns the document together with had_plain_key, which tells whether a provider key stood
 * unprotected in the text. There are two writers: serialize_ai_config gives compact text with
 * readable keys, and serialize_ai_config_file gives indented text with the keys protected. The
 * tests build small documents as text, then check defaults, error messages, exact output and the
 * round trip of keys.
 */
#include "ai/config.h"
#include "ai_test_env.h"
#include "common/json_full.h"
#include "settings/secret_box.h"

#include <gtest/gtest.h>

namespace qf::ai {

namespace {

// extra is pasted in just before the closing brace, so it has to start with a comma. Without the
// prompt the text is still valid JSON but lacks a required key.
std::string target_json(std::string const& extra, bool with_prompt = true)
{
    std::string t = R"({"id":"x","displayName":"X","kind":"custom","enabled":true,"discovered":false,)"
                    R"("globalSkillsDir":"","projectSkillsDir":"","globalMcpPath":"","projectMcpPath":"",)"
                    R"("createdAt":1,"updatedAt":2)";
    if (with_prompt)
        t += R"(,"mcpUsagePrompt":"")";
    return t + extra + "}";
}

// extra follows the agentTargets array and needs its own leading comma, as in target_json.
std::string doc_with(std::string const& targets, std::string const& extra = "")
{
    return R"({"schemaVersion":4,"agentTargets":[)" + targets + "]" + extra + "}";
}

class AiConfigDocumentTest : public test::AiTest { };

} // namespace

TEST_F(AiConfigDocumentTest, AbsentOptionalKeysTakeTheirDefaults)
{
    auto parsed = parse_ai_config(R"({"schemaVersion":4,"agentTargets":[]})");
    ASSERT_TRUE(parsed) << parsed.error().message;
    // The two required keys alone must equal a default-constructed document, so version 4 is also
    // the default in the type.
    EXPECT_EQ(parsed->document, AiConfigDocument {});

    parsed = parse_ai_config(doc_with(target_json(R"(,"unknown":{"deep":[1]})")));
    ASSERT_TRUE(parsed) << parsed.error().message;
    auto const& t = parsed->document.agent_targets.at(0);
    EXPECT_FALSE(t.default_in_projects);
    EXPECT_EQ(t.global_sessions_dir, "");
    EXPECT_EQ(t.project_rules_dir, "");
    // The unknown key is not kept.
    EXPECT_EQ(serialize_ai_config(parsed->document).find("unknown"), std::string::npos);
}

TEST_F(AiConfigDocumentTest, UnreadableDocuments)
{
    struct Case {
        char const* what;
        std::string text;
        char const* message_part;
    };
    // message_part is searched for in the error, so an empty one matches any message and the case
    // checks only that parsing fails. The replace calls swap the 13 characters of "createdAt":1,
    // or the 4 of the first true, which belongs to enabled. An optional key may be left out but
    // not set to null.
    Case const cases[] = {
        { "no agentTargets", R"({"schemaVersion":4})", "missing field `agentTargets`" },
        { "no schemaVersion", R"({"agentTargets":[]})", "missing field `schemaVersion`" },
        { "target without prompt", doc_with(target_json("", false)), "missing field `mcpUsagePrompt`" },
        { "null optional", doc_with("", R"(,"skillsLibraryRoot":null)"), "expected a string" },
        { "string boolean", doc_with(target_json("").replace(target_json("").find("true"), 4, "\"yes\"")),
            "expected a boolean" },
        { "fraction",
            doc_with(
                target_json("").replace(target_json("").find("\"createdAt\":1"), 13, "\"createdAt\":1.5")),
            "u64" },
        { "negative",
            doc_with(
                target_json("").replace(target_json("").find("\"createdAt\":1"), 13, "\"createdAt\":-1")),
            "u64" },
        { "duplicate key", R"({"schemaVersion":4,"schemaVersion":4,"agentTargets":[]})", "duplicate field" },
        { "trailing text", R"({"schemaVersion":4,"agentTargets":[]} x)", "" },
        { "root array of wrong type", R"("text")", "" },
    };
    for (auto const& c : cases) {
        auto parsed = parse_ai_config(c.text);
        ASSERT_FALSE(parsed) << c.what;
        EXPECT_NE(parsed.error().message.find(c.message_part), std::string::npos)
            << c.what << ": " << parsed.error().message;
    }
}

TEST_F(AiConfigDocumentTest, WrittenFormsOfTheEmptyDocument)
{
    auto file = serialize_ai_config_file(AiConfigDocument {});
    ASSERT_TRUE(file);
    // The file form is indented by two spaces and has no newline at the end; the key order is the
    // same in both forms.
    EXPECT_EQ(*file,
        "{\n  \"schemaVersion\": 4,\n  \"agentTargets\": [],\n  \"skillsLibraryRoot\": \"\",\n"
        "  \"mcpCatalog\": [],\n  \"aiProviders\": [],\n  \"skillDeployMode\": \"junction\"\n}");
    EXPECT_EQ(serialize_ai_config(AiConfigDocument {}),
        R"({"schemaVersion":4,"agentTargets":[],"skillsLibraryRoot":"","mcpCatalog":[],"aiProviders":[],"skillDeployMode":"junction"})");
}

TEST_F(AiConfigDocumentTest, KeysAreProtectedInTheFileOnlyAndAnUnreadableKeyReadsEmpty)
{
    AiConfigDocument d;
    // One provider has a key and the other none, so the round trip also shows that an empty key
    // does not count as a plain one.
    d.ai_providers.push_back({ "p", "P", "compatible", true, "u", "sk-secret-123", "m", 1, 2 });
    d.ai_providers.push_back({ "q", "Q", "compatible", true, "u", "", "m", 1, 2 });
    auto file = serialize_ai_config_file(d);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->find("sk-secret-123"), std::string::npos);
    EXPECT_NE(serialize_ai_config(d).find("\"apiKey\":\"sk-secret-123\""), std::string::npos);
    auto back = parse_ai_config(*file);
    ASSERT_TRUE(back);
    // Equality includes the API keys, so reading the file has to bring back the original text of
    // the first one.
    EXPECT_EQ(back->document, d);
    EXPECT_FALSE(back->had_plain_key);

    // A plain key (hand edit) is taken as the key and flagged for protection.
    auto json = parse_json(*file).value();
    json["aiProviders"][0]["apiKey"] = "typed-by-hand";
    back = parse_ai_config(json.dump());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->document.ai_providers[0].api_key, "typed-by-hand");
    EXPECT_TRUE(back->had_plain_key);

    // A protected value sealed with another key: empty key, the rest of the document intact.
    auto other = settings::protect_secret("x").value();
    // Swapping in B for an A, and A for anything else, guarantees a character different from the
    // one that was there.
    other[other.size() - 3] = other[other.size() - 3] == 'A' ? 'B' : 'A';
    json["aiProviders"][0]["apiKey"] = other;
    back = parse_ai_config(json.dump());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->document.ai_providers[0].api_key, "");
    EXPECT_EQ(back->document.ai_providers[0].base_url, "u");
    // A key that cannot be opened must not cost the provider its entry, nor make the whole
    // document fail to parse.
    EXPECT_EQ(back->document.ai_providers.size(), 2u);
}

TEST(AiDeployMode, Normalisation)
{
    // Only the whole word copy, in any case and with outer whitespace ignored, selects copying.
    // Everything else, such as copying or an empty text, falls back to junction instead of giving
    // an error.
    std::pair<char const*, char const*> const cases[] = {
        { "copy", "copy" },
        { "COPY", "copy" },
        { " \t Copy \n", "copy" },
        { "junction", "junction" },
        { "", "junction" },
        { "copying", "junction" },
        { "link", "junction" },
    };
    for (auto const& [in, out] : cases)
        EXPECT_EQ(normalize_skill_deploy_mode(in), out) << in;
}

} // namespace qf::ai
