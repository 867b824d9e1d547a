#include "ai/mcp.h"
#include "ai_test_env.h"
#include "common/json_full.h"
#include "common/process.h"

#include <gtest/gtest.h>

namespace qf::ai {

namespace {

namespace fs = std::filesystem;

std::string error_of(Result<void> const& r) { return r ? "" : r.error().message; }

// The file parses as JSON for another program too.
bool python_parses(fs::path const& file)
{
    process::SpawnOptions options;
    options.argv = { "python3", "-c", "import json,sys; json.load(open(sys.argv[1], encoding='utf-8-sig'))",
        file.string() };
    auto out = process::run(options, {});
    return out && out->status.success();
}

class McpTest : public test::AiTest { };

} // namespace

TEST(McpCatalog, IdsNamesAndTheStoredForm)
{
    std::pair<std::string, char const*> const ids[] = {
        { " GitHub_Tools ", "github_tools" },
        { "_x_", "_x_" },
        { "a_b", "a_b" },
        { "-x", "AI_MCP_ID_INVALID" },
        { "x-", "AI_MCP_ID_INVALID" },
        { "a.b", "AI_MCP_ID_INVALID" },
        { "a b", "AI_MCP_ID_INVALID" },
        { "  ", "AI_MCP_ID_EMPTY" },
    };
    for (auto const& [in, out] : ids) {
        auto id = validate_mcp_entry_id(in);
        EXPECT_EQ(id ? *id : id.error().message, out) << in;
    }
    EXPECT_EQ(derive_mcp_entry_id("My Server (beta)"), "my-server--beta-");
    EXPECT_EQ(derive_mcp_entry_id("Ünï"), "-n-");
    EXPECT_EQ(mcp_display_name_from_id("my-files_server"), "My Files Server");
    EXPECT_EQ(mcp_display_name_from_id("github"), "Github");
    EXPECT_EQ(mcp_display_name_from_id("_"), "");

    AiConfigDocument d;
    ASSERT_EQ(error_of(upsert_mcp_catalog_entry(
                  d, std::nullopt, "  Files  ", R"({ "b": 1, "a": {"d": 2, "c": "é"} })")),
        "");
    ASSERT_EQ(d.mcp_catalog.size(), 1u);
    EXPECT_EQ(d.mcp_catalog[0].id, "files");
    EXPECT_EQ(d.mcp_catalog[0].display_name, "Files");
    EXPECT_EQ(d.mcp_catalog[0].server_json, R"({"a":{"c":"é","d":2},"b":1})");
    auto created = d.mcp_catalog[0].created_at;
    ASSERT_EQ(error_of(upsert_mcp_catalog_entry(d, std::nullopt, "FILES", R"({"x":1.5})")), "");
    ASSERT_EQ(d.mcp_catalog.size(), 1u);
    EXPECT_EQ(d.mcp_catalog[0].display_name, "FILES");
    EXPECT_EQ(d.mcp_catalog[0].created_at, created);
    EXPECT_EQ(d.mcp_catalog[0].server_json, R"({"x":1.5})");

    struct Bad {
        std::optional<std::string> id;
        char const* name;
        char const* json;
        char const* error;
    };
    Bad const bad[] = {
        { std::nullopt, "My Server (beta)", "{}", "AI_MCP_ID_INVALID" },
        { std::nullopt, "#tools", "{}", "AI_MCP_ID_INVALID" },
        { std::nullopt, "工具", "{}", "AI_MCP_ID_INVALID" },
        { "beta-server", "   ", "{}", "AI_MCP_ID_EMPTY" },
        { "x", "X", "[]", "MCP server JSON must be an object" },
        { "x", "X", "{", "Invalid MCP server JSON: " },
    };
    for (auto const& b : bad) {
        auto copy = d;
        auto message = error_of(upsert_mcp_catalog_entry(copy, b.id, b.name, b.json));
        EXPECT_TRUE(message.starts_with(b.error)) << b.name << ": " << message;
        EXPECT_EQ(copy, d);
    }
    ASSERT_EQ(error_of(upsert_mcp_catalog_entry(d, "beta-server", "beta", "{}")), "");
    ASSERT_EQ(error_of(upsert_mcp_catalog_entry(d, std::nullopt, "alpha2", "{}")), "");
    ASSERT_EQ(error_of(upsert_mcp_catalog_entry(d, std::nullopt, "Alpha", "{}")), "");
    std::vector<std::string> names;
    for (auto const& e : d.mcp_catalog)
        names.push_back(e.display_name);
    EXPECT_EQ(names, (std::vector<std::string> { "Alpha", "alpha2", "beta", "FILES" }));

    EXPECT_EQ(error_of(remove_mcp_catalog_entry(d, " FILES ")), "");
    EXPECT_EQ(d.mcp_catalog.size(), 3u);
    EXPECT_EQ(error_of(remove_mcp_catalog_entry(d, "files")), "AI_MCP_UNKNOWN");
}

TEST_F(McpTest, FileImport)
{
    AiConfigDocument d;
    auto file = root() / "servers.json";
    test::write_text(file,
        R"({"other":1,"mcpServers":{"files":5,"bad id":{},"Git-Hub":{"command":"gh"},"foo":{},"Foo":{},"_":{}}})");
    auto result = import_mcp_servers_file(d, file.string());
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(mcp_import_result_json(*result).dump(),
        R"({"added":["foo","git-hub","_"],"skipped":["bad id: invalid id","files: server must be a JSON object","foo"]})");
    ASSERT_EQ(d.mcp_catalog.size(), 3u);
    EXPECT_EQ(d.mcp_catalog[0].display_name, ""); // "_" has no pieces
    EXPECT_EQ(d.mcp_catalog[1].display_name, "Foo");
    EXPECT_EQ(d.mcp_catalog[2].display_name, "Git Hub");
    EXPECT_EQ(d.mcp_catalog[2].server_json, R"({"command":"gh"})");

    std::pair<std::string, std::string> const bad[] = {
        { "\xEF\xBB\xBF{\"mcpServers\":{}}", "AI_MCP_IMPORT_INVALID: " },
        { "{", "AI_MCP_IMPORT_INVALID: " },
        { "[]", "AI_MCP_IMPORT_INVALID" },
        { R"({"servers":{}})", "AI_MCP_IMPORT_INVALID" },
        { R"({"mcpServers":[]})", "AI_MCP_IMPORT_INVALID" },
    };
    for (auto const& [text, error] : bad) {
        test::write_text(file, text);
        auto failed = import_mcp_servers_file(d, file.string());
        ASSERT_FALSE(failed) << text;
        EXPECT_TRUE(failed.error().message.starts_with(error)) << failed.error().message;
        EXPECT_EQ(failed.error().message == "AI_MCP_IMPORT_INVALID", error == "AI_MCP_IMPORT_INVALID")
            << text;
    }
    EXPECT_FALSE(import_mcp_servers_file(d, (root() / "missing.json").string()));
}

// Other tools' files keep their own bytes: deploy inserts the managed member, undeploy cuts it out.
TEST_F(McpTest, TheAgentsOwnTextSurvivesARoundTripByteForByte)
{
    Json value = Json::parse(R"({"command":"npx","args":["-y","srv"],"env":{"B":"2","A":"1"}})");
    std::string const layouts[] = {
        "{\n  \"zeta\": true,\n  \"mcpServers\": {\n    \"theirs\": { \"command\": \"x\" }\n  },\n  "
        "\"alpha\": [1, 2]\n}\n",
        "{\n    \"mcpServers\": {\n        \"theirs\": {\n            \"url\": \"http://x\"\n        }\n    "
        "}\n}",
        "{\n\t\"mcpServers\": {\n\t\t\"a\": {},\n\t\t\"b\": 1e3\n\t}\n}",
        R"({"mcpServers":{"theirs":{"command":"x"}},"other":"é"})",
        "{\n  \"mcpServers\": {},\n  \"keep\": null\n}",
        "\xEF\xBB\xBF{ \"mcpServers\" : { \"a\" : 1 } }",
    };
    int n = 0;
    for (auto const& original : layouts) {
        auto file = root() / ("agent-" + std::to_string(++n)) / "mcp.json";
        test::write_text(file, original);
        ASSERT_EQ(error_of(write_agent_mcp_config(file, "qfd__files", value, false)), "") << original;
        auto deployed = test::read_text(file);
        EXPECT_TRUE(python_parses(file)) << deployed;
        auto parsed = Json::parse(deployed.starts_with("\xEF\xBB\xBF") ? deployed.substr(3) : deployed);
        EXPECT_EQ(canonical_json_text(parsed["mcpServers"]["qfd__files"]), canonical_json_text(value))
            << deployed;
        auto before = Json::parse(original.starts_with("\xEF\xBB\xBF") ? original.substr(3) : original);
        for (auto const& [key, theirs] : before["mcpServers"].items())
            EXPECT_EQ(parsed["mcpServers"][key], theirs) << key;
        for (auto const& [key, theirs] : before.items()) {
            if (key != "mcpServers") {
                EXPECT_EQ(parsed[key], theirs) << key;
            }
        }

        // Deploying again replaces the member in place.
        ASSERT_EQ(error_of(write_agent_mcp_config(file, "qfd__files", Json { { "url", "u" } }, false)), "");
        EXPECT_EQ(Json::parse(test::read_text(file).substr(
                      deployed.starts_with("\xEF") ? 3 : 0))["mcpServers"]["qfd__files"],
            (Json { { "url", "u" } }));
        ASSERT_EQ(error_of(write_agent_mcp_config(file, "qfd__files", Json(), true)), "");
        EXPECT_EQ(test::read_text(file), original);
    }
}

TEST_F(McpTest, NewFilesAndFilesThatCannotTakeAServer)
{
    auto file = root() / "deep" / "er" / "mcp.json";
    ASSERT_EQ(error_of(write_agent_mcp_config(file, "qfd__x", Json { { "b", 1 }, { "a", 2 } }, false)), "");
    EXPECT_EQ(test::read_text(file),
        "{\n  \"mcpServers\": {\n    \"qfd__x\": {\n      \"a\": 2,\n      \"b\": 1\n    }\n  }\n}");

    auto other = root() / "other.json";
    test::write_text(other, "{\n  \"settings\": {\"a\": 1}\n}");
    ASSERT_EQ(error_of(write_agent_mcp_config(other, "qfd__x", Json::object(), false)), "");
    EXPECT_TRUE(python_parses(other));
    EXPECT_EQ(test::read_text(other),
        "{\n  \"settings\": {\"a\": 1},\n  \"mcpServers\": {\n    \"qfd__x\": {}\n  }\n}");
    // Undeploying leaves the empty server list in place.
    ASSERT_EQ(error_of(write_agent_mcp_config(other, "qfd__x", Json(), true)), "");
    EXPECT_EQ(test::read_text(other), "{\n  \"settings\": {\"a\": 1},\n  \"mcpServers\": {}\n}");

    std::pair<char const*, char const*> const refused[] = {
        { "[1]", "AI_MCP_TARGET_INVALID" },
        { R"({"mcpServers":"x"})", "AI_MCP_TARGET_INVALID" },
        { "{ // comment\n}", "Failed to parse MCP JSON: " },
    };
    for (auto const& [text, error] : refused) {
        test::write_text(other, text);
        auto message = error_of(write_agent_mcp_config(other, "qfd__x", Json::object(), false));
        EXPECT_TRUE(message.starts_with(error)) << message;
        EXPECT_EQ(test::read_text(other), text);
    }
}

} // namespace qf::ai
