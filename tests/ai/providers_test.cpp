/*
 * Pins down how the provider list of a config document is brought into its fixed shape, and which
 * ids and edits are accepted. The tests work on an AiConfigDocument in memory: records are put in,
 * one call is made, and the list or the error message is compared. The command tests normalise the
 * document first, because they count on the six presets being there. Failures are told apart by
 * message text, which serves as the error code.
 */
#include "ai/providers.h"
#include "common/json_full.h"

#include <gtest/gtest.h>

namespace qf::ai {

namespace {

// Sets easily recognised values (key "key", times 11 and 12, enabled), so a test can tell a stored
// value that was kept from a preset's default.
AiProvider record(std::string id, std::string kind)
{
    return { std::move(id), "Stored name", std::move(kind), true, "", "key", "", 11, 12 };
}

std::vector<std::string> ids(AiConfigDocument const& d)
{
    std::vector<std::string> out;
    for (auto const& p : d.ai_providers)
        out.push_back(p.id);
    return out;
}

// Success becomes "", so one comparison covers both outcomes and prints the code when a call fails
// unexpectedly.
std::string error_of(Result<void> const& r) { return r ? "" : r.error().message; }

} // namespace

TEST(AiProviders, NormalisationKeepsPresetsFirstAndCompatibleOnesAfter)
{
    AiConfigDocument empty;
    normalize_ai_providers(empty);
    ASSERT_EQ(ids(empty),
        (std::vector<std::string> { "openai", "anthropic", "azure-openai", "deepseek", "moonshot", "groq" }));
    for (auto const& p : empty.ai_providers) {
        EXPECT_FALSE(p.enabled);
        EXPECT_EQ(p.api_key, "");
        EXPECT_EQ(p.kind, "preset");
    }
    EXPECT_EQ(empty.ai_providers[0].default_model, "gpt-4o");
    EXPECT_EQ(empty.ai_providers[5].base_url, "https://api.groq.com/openai/v1");

    AiConfigDocument d;
    auto groq = record("groq", "preset");
    groq.base_url = "  ";
    groq.default_model = " mine ";
    // Seven records go in and eight come out: the six presets, four of them newly added, then both
    // "mine" records. Duplicate compatible ids are thus kept, while "mistral" (no such preset) and
    // the record of kind "other" are dropped, and "openai" appears once, as a preset.
    d.ai_providers
        = { record("mine", "compatible"), record("mistral", "preset"), groq, record("openai", "compatible"),
              record("openai", "preset"), record("odd", "other"), record("mine", "compatible") };
    normalize_ai_providers(d);
    EXPECT_EQ(ids(d),
        (std::vector<std::string> {
            "openai", "anthropic", "azure-openai", "deepseek", "moonshot", "groq", "mine", "mine" }));
    // The blank base URL falls back to the preset's and the name is the preset's own, but a model
    // with text in it stays exactly as stored, spaces included.
    auto const& g = d.ai_providers[5];
    EXPECT_EQ(g.display_name, "Groq");
    EXPECT_EQ(g.base_url, "https://api.groq.com/openai/v1");
    EXPECT_EQ(g.default_model, " mine ");
    EXPECT_EQ(g.api_key, "key");
    EXPECT_TRUE(g.enabled);
    EXPECT_EQ(g.created_at, 11u);
    EXPECT_EQ(g.updated_at, 12u);
    EXPECT_EQ(d.ai_providers[0].kind, "preset");
    EXPECT_EQ(d.ai_providers[0].display_name, "OpenAI");
}

TEST(AiProviders, IdRules)
{
    EXPECT_EQ(derive_provider_id("My Service"), "my-service");
    EXPECT_EQ(derive_provider_id("Kimi (CN)"), "kimi--cn-");
    // One dash stands for the Ü and one for the space, so a character of two bytes in UTF-8 is
    // replaced as one.
    EXPECT_EQ(derive_provider_id("Ü x"), "--x");
    // Validation trims and lowercases but replaces nothing, so an underscore that differs from the
    // allowed characters is an error here.
    std::pair<std::string, char const*> const cases[] = {
        { "  My-Id ", "my-id" },
        { "---", "---" },
        { "my_id", "AI_PROVIDER_ID_INVALID" },
        { std::string(65, 'a'), "AI_PROVIDER_ID_INVALID" },
        { "", "AI_PROVIDER_ID_EMPTY" },
    };
    for (auto const& [in, out] : cases) {
        auto id = validate_provider_id(in);
        EXPECT_EQ(id ? *id : id.error().message, out) << in;
    }
}

TEST(AiProviders, CommandRules)
{
    AiConfigDocument d;
    normalize_ai_providers(d);
    // With no id given, the id comes from the trimmed name; untrimmed, the outer spaces would
    // become dashes as well.
    CompatibleProviderInput input { std::nullopt, " My Service ", " https://x ", " sk-1 ", " m " };
    ASSERT_EQ(error_of(upsert_compatible_provider(d, input)), "");
    auto made = d.ai_providers.back();
    EXPECT_EQ(made.id, "my-service");
    EXPECT_EQ(made.display_name, "My Service");
    EXPECT_EQ(made.base_url, "https://x");
    EXPECT_EQ(made.api_key, "sk-1");
    EXPECT_TRUE(made.enabled);
    // Switched off before the second save, to show that saving under the same derived id updates
    // the record in place: still 6 + 1 = 7 entries, with the switch and creation time kept.
    ASSERT_EQ(error_of(set_provider_enabled(d, "my-service", false)), "");
    input.base_url = "https://y";
    ASSERT_EQ(error_of(upsert_compatible_provider(d, input)), "");
    EXPECT_EQ(d.ai_providers.size(), 7u);
    EXPECT_EQ(d.ai_providers.back().base_url, "https://y");
    EXPECT_EQ(d.ai_providers.back().created_at, made.created_at);
    EXPECT_FALSE(d.ai_providers.back().enabled);

    // An absent id is derived from the name, but an empty one is an error. "GROQ" conflicts
    // because the id is lowercased before it is compared with the presets.
    std::pair<CompatibleProviderInput, char const*> const errors[] = {
        { { std::nullopt, "OpenAI", "", "", "" }, "AI_PROVIDER_ID_CONFLICT" },
        { { "GROQ", "x", "", "", "" }, "AI_PROVIDER_ID_CONFLICT" },
        { { "", "x", "", "", "" }, "AI_PROVIDER_ID_EMPTY" },
        { { "my_id", "x", "", "", "" }, "AI_PROVIDER_ID_INVALID" },
        { { std::nullopt, std::string(65, 'a'), "", "", "" }, "AI_PROVIDER_ID_INVALID" },
        { { std::nullopt, "  ", "", "", "" }, "AI_PROVIDER_NAME_EMPTY" },
    };
    for (auto const& [bad, code] : errors) {
        // A fresh copy for each case, so one that wrongly succeeded could not affect the next.
        auto copy = d;
        EXPECT_EQ(error_of(upsert_compatible_provider(copy, bad)), code);
    }

    auto patch = parse_ai_provider_patch(Json::parse(R"({"displayName":"X","baseUrl":" u ","apiKey":null})"));
    ASSERT_TRUE(patch);
    ASSERT_EQ(error_of(update_provider(d, "openai", *patch)), "");
    EXPECT_EQ(d.ai_providers[0].display_name, "OpenAI");
    EXPECT_EQ(d.ai_providers[0].base_url, "u");
    auto blank = parse_ai_provider_patch(Json::parse(R"({"displayName":"  "})"));
    // A blank name is refused even for a preset, where a proper name such as "X" is accepted and
    // then ignored.
    EXPECT_EQ(error_of(update_provider(d, "openai", *blank)), "AI_PROVIDER_NAME_EMPTY");
    auto wrong = parse_ai_provider_patch(Json::parse(R"({"enabled":"no"})"));
    ASSERT_FALSE(wrong);
    EXPECT_NE(parse_ai_provider_patch(Json::parse("5")).error().message.find("struct AiProviderPatch"),
        std::string::npos);
    // The array form needs a place for all five fields; null is accepted in a place, a shorter
    // array is not.
    EXPECT_TRUE(parse_ai_provider_patch(Json::parse(R"([null,true,null,null,null])")));
    EXPECT_FALSE(parse_ai_provider_patch(Json::parse(R"([null,true])")));

    // Ids are matched exactly here, without the lowercasing that saving a provider does.
    EXPECT_EQ(error_of(set_provider_enabled(d, "OpenAI", true)), "AI_PROVIDER_UNKNOWN");
    EXPECT_EQ(error_of(remove_provider(d, "groq")), "AI_PROVIDER_BUILTIN_REMOVE");
    EXPECT_EQ(error_of(remove_provider(d, "nobody")), "AI_PROVIDER_UNKNOWN");
    ASSERT_EQ(error_of(remove_provider(d, "my-service")), "");
    EXPECT_EQ(d.ai_providers.size(), 6u);
}

} // namespace qf::ai
