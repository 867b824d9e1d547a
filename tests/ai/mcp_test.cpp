/*
 * Drives the MCP catalog functions and checks both the in-memory document and the exact text of
 * the files they touch. Entries are normalized and stored in an AiConfigDocument, filled by hand
 * or from an import file, then written into each agent's own config file and harvested back out of
 * it. Most checks work on real files under the fixture's root(), since the central promise is that
 * a deploy followed by an undeploy leaves foreign text byte for byte as it was. The remaining
 * tests pin what happens to input that cannot be parsed or has the wrong shape: an error or a
 * skip, with the document and the file unchanged.
 */
#include "ai/agent_paths.h"
#include "ai/agents.h"
#include "ai/harvest.h"
#include "ai/mcp.h"
#include "ai_test_env.h"
#include "common/json_full.h"
#include "common/process.h"

#include <gtest/gtest.h>

namespace qf::ai {

namespace {

namespace fs = std::filesystem;

// Success becomes the empty string, so one EXPECT_EQ against "" asserts success and prints the
// error message when it fails.
std::string error_of(Result<void> const& r) { return r ? "" : r.error().message; }

// The file parses as JSON for another program too.
bool python_parses(fs::path const& file)
{
    // The path travels as its own argument and is read through sys.argv, so spaces or quotes in it
    // need no escaping. The utf-8-sig codec also accepts a leading byte-order mark, so this check
    // says nothing about one.
    process::SpawnOptions options;
    options.argv = { "python3", "-c", "import json,sys; json.load(open(sys.argv[1], encoding='utf-8-sig'))",
        file.string() };
    // A python3 that cannot be started gives false, just like a file that does not parse.
    auto out = process::run(options, {});
    return out && out->status.success();
}

class McpTest : public test::AiTest { };

// The same JSON value, whatever the order of the members of its objects.
std::string same_as(Json const& value) { return canonical_json_text(value); }

} // namespace

TEST(McpCatalog, IdsNamesAndTheStoredForm)
{
    // The second column holds either the normalized id or the error message, whichever the call
    // returns. Outer blanks are trimmed and letters lowered, so " GitHub_Tools " becomes
    // github_tools. An underscore may stand at either end but a hyphen may not, and an inner blank
    // or dot is refused rather than replaced.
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
    // Each character that an id cannot hold turns into one hyphen and runs are not merged: the
    // blank and the opening parenthesis give "--", the closing one gives the last "-".
    EXPECT_EQ(derive_mcp_entry_id("My Server (beta)"), "my-server--beta-");
    // Replacement goes by character, not by byte: Ü takes two bytes in UTF-8 but yields a single
    // hyphen. Deriving does not validate, since "-n-" breaks the rule for hyphens at the ends.
    EXPECT_EQ(derive_mcp_entry_id("Ünï"), "-n-");
    // The id is cut at hyphens and underscores, each piece gets a capital first letter, and the
    // pieces are joined by blanks. An id of separators alone has no pieces and gives an empty
    // name.
    EXPECT_EQ(mcp_display_name_from_id("my-files_server"), "My Files Server");
    EXPECT_EQ(mcp_display_name_from_id("github"), "Github");
    EXPECT_EQ(mcp_display_name_from_id("_"), "");

    AiConfigDocument d;
    // Without an id, one is derived from the trimmed name, here "files". The JSON is stored
    // compact with its members sorted at every depth, so the nested "c" comes before "d" although
    // the input has them the other way round.
    ASSERT_EQ(error_of(upsert_mcp_catalog_entry(
                  d, std::nullopt, "  Files  ", R"({ "b": 1, "a": {"d": 2, "c": "é"} })")),
        "");
    ASSERT_EQ(d.mcp_catalog.size(), 1u);
    EXPECT_EQ(d.mcp_catalog[0].id, "files");
    EXPECT_EQ(d.mcp_catalog[0].display_name, "Files");
    EXPECT_EQ(d.mcp_catalog[0].server_json, R"({"a":{"c":"é","d":2},"b":1})");
    auto created = d.mcp_catalog[0].created_at;
    // "FILES" derives the same id as "Files", so this replaces the entry instead of adding one.
    // Name and JSON change, but the creation time has to survive.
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
    // A derived id passes the same validation as a given one: "My Server (beta)" becomes
    // "my-server--beta-" and fails on its last hyphen, and the two Chinese characters become "--".
    // A blank name is refused even when the id is good. The parse error goes on with the parser's
    // own text, hence the comparison by prefix.
    Bad const bad[] = {
        { std::nullopt, "My Server (beta)", "{}", "AI_MCP_ID_INVALID" },
        { std::nullopt, "#tools", "{}", "AI_MCP_ID_INVALID" },
        { std::nullopt, "工具", "{}", "AI_MCP_ID_INVALID" },
        { "beta-server", "   ", "{}", "AI_MCP_ID_EMPTY" },
        { "x", "X", "[]", "MCP server JSON must be an object" },
        { "x", "X", "{", "Invalid MCP server JSON: " },
    };
    for (auto const& b : bad) {
        // Working on a copy lets the whole document be compared afterwards: a refused upsert must
        // leave no partial change.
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
    // The catalog stays sorted by display name without regard to case. Plain byte order would put
    // "FILES" before "alpha2" and "beta".
    EXPECT_EQ(names, (std::vector<std::string> { "Alpha", "alpha2", "beta", "FILES" }));

    // Removal normalizes the id as the upsert does, so " FILES " finds "files". The second call
    // then reports an unknown id instead of passing silently.
    EXPECT_EQ(error_of(remove_mcp_catalog_entry(d, " FILES ")), "");
    EXPECT_EQ(d.mcp_catalog.size(), 3u);
    EXPECT_EQ(error_of(remove_mcp_catalog_entry(d, "files")), "AI_MCP_UNKNOWN");
}

TEST_F(McpTest, FileImport)
{
    AiConfigDocument d;
    auto file = root() / "servers.json";
    // The expected result follows the byte order of the names, not their order in the file. "Foo"
    // therefore comes before "foo" and takes the id foo, and the later "foo" is skipped as a
    // duplicate.
    test::write_text(file,
        R"({"other":1,"mcpServers":{"files":5,"bad id":{},"Git-Hub":{"command":"gh"},"foo":{},"Foo":{},"_":{}}})");
    auto result = import_mcp_servers_file(d, file.string());
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(mcp_import_result_json(*result).dump(),
        R"({"added":["foo","git-hub","_"],"skipped":["bad id: invalid id","files: server must be a JSON object","foo"]})");
    // Three entries were added, and the empty display name sorts first. Names are built from the
    // normalized id, so "Git-Hub" goes through "git-hub" to "Git Hub".
    ASSERT_EQ(d.mcp_catalog.size(), 3u);
    EXPECT_EQ(d.mcp_catalog[0].display_name, ""); // "_" has no pieces
    EXPECT_EQ(d.mcp_catalog[1].display_name, "Foo");
    EXPECT_EQ(d.mcp_catalog[2].display_name, "Git Hub");
    EXPECT_EQ(d.mcp_catalog[2].server_json, R"({"command":"gh"})");

    // Text that does not parse gets the code, a colon and the parser's message. JSON that parses
    // but has no mcpServers object gets the bare code.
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
        // The bare code is a prefix of the longer message, so starts_with alone could not tell the
        // two kinds apart. Both sides of this comparison must agree on which kind it is.
        EXPECT_EQ(failed.error().message == "AI_MCP_IMPORT_INVALID", error == "AI_MCP_IMPORT_INVALID")
            << text;
    }
    EXPECT_FALSE(import_mcp_servers_file(d, (root() / "missing.json").string()));
}

// Other tools' files keep their own bytes: deploy inserts the managed member, undeploy cuts it out.
TEST_F(McpTest, TheAgentsOwnTextSurvivesARoundTripByteForByte)
{
    Json value = Json::parse(R"({"command":"npx","args":["-y","srv"],"env":{"B":"2","A":"1"}})");
    // The layouts differ in indentation (two blanks, four, tabs, none), line ending, final newline
    // and whether a server object exists, is empty or is missing. The 1e3 would come back as
    // another spelling if the file were parsed and written out anew, so it shows that foreign text
    // is really kept.
    std::string const layouts[] = {
        "{\n  \"zeta\": true,\n  \"mcpServers\": {\n    \"theirs\": { \"command\": \"x\" }\n  },\n  "
        "\"alpha\": [1, 2]\n}\n",
        "{\n    \"mcpServers\": {\n        \"theirs\": {\n            \"url\": \"http://x\"\n        }\n    "
        "}\n}",
        "{\n\t\"mcpServers\": {\n\t\t\"a\": {},\n\t\t\"b\": 1e3\n\t}\n}",
        R"({"mcpServers":{"theirs":{"command":"x"}},"other":"é"})",
        "{\n  \"mcpServers\": {},\n  \"keep\": null\n}",
        "{ \"mcpServers\" : { \"a\" : 1 } }",
        "{\r\n  \"mcpServers\": {\r\n    \"theirs\": {\r\n      \"command\": \"x\"\r\n    }\r\n  }\r\n}\r\n",
        "{\r\n  \"keep\": 1\r\n}",
    };
    int n = 0;
    for (auto const& original : layouts) {
        auto file = root() / ("agent-" + std::to_string(++n)) / "mcp.json";
        test::write_text(file, original);
        // The last argument selects the direction: false inserts or replaces the named member,
        // true removes it.
        ASSERT_EQ(error_of(write_agent_mcp_config(file, "qfd__files", value, false)), "") << original;
        auto deployed = test::read_text(file);
        EXPECT_TRUE(python_parses(file)) << deployed;
        // The file's own line ending throughout.
        bool crlf = original.find("\r\n") != std::string::npos;
        // Bare line feeds and CRLF pairs are counted apart. The kind that the original does not
        // use must come to zero, so inserted lines may not mix endings into the file.
        size_t lf = 0, crlfs = 0;
        for (size_t i = 0; i < deployed.size(); ++i)
            if (deployed[i] == '\n')
                ++(i > 0 && deployed[i - 1] == '\r' ? crlfs : lf);
        EXPECT_EQ(crlf ? lf : crlfs, 0u) << deployed;
        auto parsed = Json::parse(deployed);
        EXPECT_EQ(canonical_json_text(parsed["mcpServers"]["qfd__files"]), canonical_json_text(value))
            << deployed;
        // The original is parsed separately to compare every foreign member by value, both beside
        // the server object and inside it. A layout without mcpServers is treated as if it had an
        // empty one.
        auto before = Json::parse(original);
        if (!before.contains("mcpServers"))
            before["mcpServers"] = Json::object();
        for (auto const& [key, theirs] : before["mcpServers"].items())
            EXPECT_EQ(parsed["mcpServers"][key], theirs) << key;
        for (auto const& [key, theirs] : before.items()) {
            if (key != "mcpServers") {
                EXPECT_EQ(parsed[key], theirs) << key;
            }
        }

        // Deploying again replaces the member in place.
        ASSERT_EQ(error_of(write_agent_mcp_config(file, "qfd__files", Json { { "url", "u" } }, false)), "");
        EXPECT_EQ(Json::parse(test::read_text(file))["mcpServers"]["qfd__files"], (Json { { "url", "u" } }));
        // A removal needs no definition, so a null value is passed along with the flag.
        ASSERT_EQ(error_of(write_agent_mcp_config(file, "qfd__files", Json(), true)), "");
        if (original.find("mcpServers") != std::string::npos) {
            EXPECT_EQ(test::read_text(file), original);
        } else { // the server object that the deploy added stays, empty
            // The comma after "keep" stays too, because the empty server object still follows it.
            EXPECT_EQ(test::read_text(file), "{\r\n  \"keep\": 1,\r\n  \"mcpServers\": {}\r\n}");
        }
    }
}

TEST_F(McpTest, NewFilesAndFilesThatCannotTakeAServer)
{
    // Neither parent folder is created here, so the write has to make both. A new file gets
    // two-blank indentation, sorted members ("a" before "b") and no final newline.
    auto file = root() / "deep" / "er" / "mcp.json";
    ASSERT_EQ(error_of(write_agent_mcp_config(file, "qfd__x", Json { { "b", 1 }, { "a", 2 } }, false)), "");
    EXPECT_EQ(test::read_text(file),
        "{\n  \"mcpServers\": {\n    \"qfd__x\": {\n      \"a\": 2,\n      \"b\": 1\n    }\n  }\n}");

    auto other = root() / "other.json";
    test::write_text(other, "{\n  \"settings\": {\"a\": 1}\n}");
    ASSERT_EQ(error_of(write_agent_mcp_config(other, "qfd__x", Json::object(), false)), "");
    EXPECT_TRUE(python_parses(other));
    // The new member goes after the last existing one, and the unusual spacing of "settings" is
    // left untouched.
    EXPECT_EQ(test::read_text(other),
        "{\n  \"settings\": {\"a\": 1},\n  \"mcpServers\": {\n    \"qfd__x\": {}\n  }\n}");
    // Undeploying leaves the empty server list in place.
    ASSERT_EQ(error_of(write_agent_mcp_config(other, "qfd__x", Json(), true)), "");
    EXPECT_EQ(test::read_text(other), "{\n  \"settings\": {\"a\": 1},\n  \"mcpServers\": {}\n}");

    // The first two rows parse but offer no object to insert into. The last two fail in the
    // parser, as neither comments nor a byte-order mark are accepted.
    std::pair<char const*, char const*> const refused[] = {
        { "[1]", "AI_MCP_TARGET_INVALID" },
        { R"({"mcpServers":"x"})", "AI_MCP_TARGET_INVALID" },
        { "{ // comment\n}", "Failed to parse MCP JSON: " },
        // A byte-order mark is not JSON: the agent's file is left alone, as the import and the harvest
        // refuse it too.
        { "\xEF\xBB\xBF{\"mcpServers\":{}}", "Failed to parse MCP JSON: expected value at line 1 column 1" },
    };
    for (auto const& [text, error] : refused) {
        test::write_text(other, text);
        auto message = error_of(write_agent_mcp_config(other, "qfd__x", Json::object(), false));
        EXPECT_TRUE(message.starts_with(error)) << message;
        // A refusal must leave the agent's file exactly as it was found.
        EXPECT_EQ(test::read_text(other), text);
    }
}

// Each agent's file takes the server in the form its tool reads: the documented place and shape per tool.
TEST_F(McpTest, EveryBuiltInAgentGetsTheFormItsToolReads)
{
    auto host = qf::test::ai_host();
    auto d = merge_builtin_agent_targets(host, {});
    // The three entries cover a local command and the two remote transports, because the tools'
    // forms treat each of them differently.
    ASSERT_TRUE(upsert_mcp_catalog_entry(
        d, "files", "Files", R"({"command":"npx","args":["-y","srv"],"env":{"A":"1"},"cwd":"/w"})"));
    ASSERT_TRUE(upsert_mcp_catalog_entry(
        d, "web", "Web", R"({"type":"http","url":"http://127.0.0.1:9/mcp","headers":{"X":"1"}})"));
    ASSERT_TRUE(
        upsert_mcp_catalog_entry(d, "feed", "Feed", R"({"type":"sse","url":"http://127.0.0.1:9/sse"})"));
    Json const files = Json::parse(R"({"command":"npx","args":["-y","srv"],"env":{"A":"1"},"cwd":"/w"})");
    Json const web = Json::parse(R"({"type":"http","url":"http://127.0.0.1:9/mcp","headers":{"X":"1"}})");
    Json const feed = Json::parse(R"({"type":"sse","url":"http://127.0.0.1:9/sse"})");
    struct Row {
        char const* agent;
        char const* file; // the end of its path
        char const* place; // JSON pointer of the server container
        Json files, web, feed; // what the container holds for each entry
    };
    // OpenCode takes the program and its arguments as one array and calls the variables
    // "environment". The working directory from the catalog entry does not appear in its form.
    Json const opencode_files
        = Json::parse(R"({"type":"local","command":["npx","-y","srv"],"environment":{"A":"1"}})");
    Json const opencode_web
        = Json::parse(R"({"type":"remote","url":"http://127.0.0.1:9/mcp","headers":{"X":"1"}})");
    // Both http and sse become "remote" here, so the distinction is gone once an entry is in
    // OpenCode's file.
    Json const opencode_feed = Json::parse(R"({"type":"remote","url":"http://127.0.0.1:9/sse"})");
    // Continue keeps a list, so each item carries its own name where the other tools use a member
    // key. The local transport gets an explicit "stdio" type.
    Json const continue_files = Json::parse(
        R"({"name":"qfd__files","transport":{"type":"stdio","command":"npx","args":["-y","srv"],"env":{"A":"1"},"cwd":"/w"}})");
    // For Continue, http is spelled "streamable-http" and the headers move under requestOptions.
    Json const continue_web = Json::parse(
        R"({"name":"qfd__web","transport":{"type":"streamable-http","url":"http://127.0.0.1:9/mcp","requestOptions":{"headers":{"X":"1"}}}})");
    Json const continue_feed
        = Json::parse(R"({"name":"qfd__feed","transport":{"type":"sse","url":"http://127.0.0.1:9/sse"}})");
    std::vector<Row> const rows {
        { "cursor", ".cursor/mcp.json", "/mcpServers", files, web, feed },
        { "claude-code", ".claude.json", "/mcpServers", files, web, feed },
        { "opencode", "/opencode/opencode.json", "/mcp", opencode_files, opencode_web, opencode_feed },
        { "trae", ".trae/mcp.json", "/mcpServers", files, web, feed },
        { "qoder", ".qoder/mcp.json", "/mcpServers", files, web, feed },
        { "workbuddy", ".workbuddy/mcp.json", "/mcpServers", files, web, feed },
        { "vscode", ".continue/config.json", "/experimental/modelContextProtocolServers", continue_files,
            continue_web, continue_feed },
    };
    size_t with_file = 0;
    // All built-in agents with a global MCP file are enabled and the others disabled. The bool
    // adds 0 or 1, so the count must match the table, and a newly added agent fails here until it
    // gets a row.
    for (auto& t : d.agent_targets) {
        t.enabled = !t.global_mcp_path.empty();
        with_file += t.enabled;
    }
    EXPECT_EQ(with_file, rows.size()) << "a built-in agent with an MCP file has no row here";
    // Each agent's file where its tool looks (under HOME, or XDG_CONFIG_HOME for OpenCode).
    auto file_of = [&](Row const& row) {
        for (auto const& t : d.agent_targets)
            if (t.id == row.agent)
                return expand_agent_path(host, t.global_mcp_path);
        return fs::path();
    };
    for (auto const& row : rows)
        EXPECT_TRUE(file_of(row).string().ends_with(row.file)) << file_of(row);
    // The user's own content in each file survives.
    for (auto const& row : rows)
        test::write_text(file_of(row), R"({"mine":{"a":1}})");
    for (auto const* id : { "files", "web", "feed" }) {
        // With no workspace given, the deploy goes to the global file of each enabled agent.
        auto deployed = mcp_deploy(host, d, id, std::nullopt, false);
        ASSERT_TRUE(deployed) << deployed.error().message;
        EXPECT_EQ(deployed->skipped, std::vector<std::string> {}) << id;
        EXPECT_EQ(deployed->written.size(), rows.size());
    }
    for (auto const& row : rows) {
        auto file = Json::parse(test::read_text(file_of(row)));
        EXPECT_EQ(file["mine"], (Json { { "a", 1 } })) << row.agent;
        auto place = file[Json::json_pointer(row.place)];
        if (place.is_array()) {
            // Canonical text ignores the order of members but not of list items, so this also
            // checks that Continue's entries stand in the order they were deployed.
            EXPECT_EQ(same_as(place), same_as(Json { row.files, row.web, row.feed })) << row.agent;
        } else {
            EXPECT_EQ(same_as(place),
                same_as(
                    Json { { "qfd__files", row.files }, { "qfd__web", row.web }, { "qfd__feed", row.feed } }))
                << row.agent;
        }
    }
    // Undeploying takes out only the one server, in every form.
    ASSERT_TRUE(mcp_deploy(host, d, "web", std::nullopt, true));
    for (auto const& row : rows) {
        auto place = Json::parse(test::read_text(file_of(row)))[Json::json_pointer(row.place)];
        if (place.is_array()) {
            EXPECT_EQ(same_as(place), same_as(Json { row.files, row.feed })) << row.agent;
        } else {
            EXPECT_EQ(
                same_as(place), same_as(Json { { "qfd__files", row.files }, { "qfd__feed", row.feed } }))
                << row.agent;
        }
    }

    // A definition with neither a command nor a url has no form in OpenCode's or Continue's file.
    ASSERT_TRUE(upsert_mcp_catalog_entry(d, "odd", "Odd", R"({"note":"x"})"));
    // An agent that cannot take the definition is a skip, not a failure of the call. The other
    // five of the seven agents still get the entry.
    auto odd = mcp_deploy(host, d, "odd", std::nullopt, false);
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->skipped,
        (std::vector<std::string> { "opencode: the server has no command or url that this agent can start",
            "vscode: the server has no command or url that this agent can start" }));
    EXPECT_EQ(odd->written.size(), rows.size() - 2);
}

// The harvest and the project listing read each tool's own form back into the catalog's.
TEST_F(McpTest, HarvestReadsEachToolsOwnForm)
{
    auto host = qf::test::ai_host();
    auto d = merge_builtin_agent_targets(host, {});
    for (auto& t : d.agent_targets)
        t.enabled = t.id == "opencode" || t.id == "vscode";
    auto opencode_file = expand_agent_path(host, "~/.config/opencode/opencode.json");
    // The catalog form must come out again: the command array splits into command and args,
    // "environment" becomes env, and "remote" is read as http. A server switched off in the tool
    // is still offered, without its "enabled" flag. The qfd__ entry is one that a deploy put
    // there, so it is no candidate.
    test::write_text(opencode_file, R"({"$schema":"https://opencode.ai/config.json","mcp":{
        "git":{"type":"local","command":["uvx","mcp-git"],"environment":{"T":"1"},"enabled":false},
        "docs":{"type":"remote","url":"https://docs.example/mcp","headers":{"K":"v"}},
        "qfd__mine":{"type":"local","command":["x"]}}})");
    // The entry without a name comes back as mcp-server-1, "Search" is lowered to a valid id, and
    // the plain string in the list is passed over without failing the scan.
    test::write_text(
        root() / ".continue/config.json", R"({"models":[],"experimental":{"modelContextProtocolServers":[
        {"transport":{"type":"stdio","command":"uvx","args":["mcp-server-sqlite"]}},
        {"name":"Search","transport":{"type":"sse","url":"http://127.0.0.1:9/sse"}},
        {"name":"qfd__mine","transport":{"type":"stdio","command":"x","args":[]}},
        "not an entry"]}})");
    struct Expected {
        char const* agent;
        std::vector<std::pair<std::string, std::string>> candidates; // id and server JSON
    };
    // Candidates are expected in order of id, so "docs" precedes "git" although the file has them
    // reversed.
    Expected const table[] = {
        { "opencode",
            { { "docs", R"({"headers":{"K":"v"},"type":"http","url":"https://docs.example/mcp"})" },
                { "git", R"({"args":["mcp-git"],"command":"uvx","env":{"T":"1"}})" } } },
        { "vscode",
            { { "mcp-server-1", R"({"args":["mcp-server-sqlite"],"command":"uvx"})" },
                { "search", R"({"type":"sse","url":"http://127.0.0.1:9/sse"})" } } },
    };
    for (auto const& row : table) {
        auto scan = harvest_mcp_scan(host, d, row.agent);
        ASSERT_TRUE(scan) << scan.error().message;
        std::vector<std::pair<std::string, std::string>> got;
        for (auto const& c : scan->candidates)
            got.emplace_back(c.id, c.server_json);
        EXPECT_EQ(got, row.candidates) << row.agent;
    }
    // A file without the tool's server list is not one to harvest.
    test::write_text(opencode_file, R"({"mcpServers":{"a":{"command":"x"}}})");
    // OpenCode keeps its servers under "mcp", so the valid mcpServers object in its file counts
    // for nothing.
    auto scan = harvest_mcp_scan(host, d, "opencode");
    ASSERT_FALSE(scan);
    EXPECT_EQ(scan.error().message, "AI_MCP_IMPORT_INVALID");
}

// Layouts of OpenCode's and Continue's files keep their bytes through a deploy and an undeploy.
TEST_F(McpTest, ListAndNestedFormsKeepTheFilesText)
{
    // This one value is written in both forms. The writer stores it as given, and the form decides
    // only where the container is and whether it is a list.
    Json const entry
        = Json::parse(R"({"name":"qfd__x","transport":{"type":"stdio","command":"a","args":[]}})");
    std::pair<McpFileForm, std::string> const layouts[] = {
        { McpFileForm::Continue,
            "{\n  \"models\": [],\n  \"experimental\": {\n    \"modelContextProtocolServers\": [\n      {\n"
            "        \"transport\": {\"type\": \"sse\", \"url\": \"u\"}\n      }\n    ]\n  }\n}\n" },
        { McpFileForm::Continue, "{\r\n  \"experimental\": {\r\n    \"other\": true\r\n  }\r\n}\r\n" },
        { McpFileForm::Continue, R"({"experimental":{"modelContextProtocolServers":[]}})" },
        { McpFileForm::OpenCode,
            "{\n\t\"$schema\": \"https://opencode.ai/config.json\",\n\t\"mcp\": {\n\t\t\"a\": {\"type\": "
            "\"remote\", \"url\": \"u\"}\n\t}\n}" },
    };
    int n = 0;
    for (auto const& [form, original] : layouts) {
        auto file = root() / ("form-" + std::to_string(++n))
            / (form == McpFileForm::OpenCode ? "opencode.json" : ".continue/config.json");
        // The form is recognized from the path alone, since the file does not exist yet at this
        // point.
        EXPECT_EQ(mcp_file_form(file), form);
        test::write_text(file, original);
        ASSERT_EQ(error_of(write_agent_mcp_config(file, "qfd__x", entry, false, form)), "") << original;
        auto deployed = test::read_text(file);
        EXPECT_TRUE(python_parses(file)) << deployed;
        EXPECT_EQ(deployed.find("\r\n") != std::string::npos, original.find("\r\n") != std::string::npos);
        auto parsed = Json::parse(deployed);
        auto servers = agent_mcp_servers(form, parsed);
        ASSERT_TRUE(servers) << deployed;
        // A new entry goes to the end, behind the user's own.
        EXPECT_EQ(servers->back().first, "qfd__x") << deployed;
        // Deploying again replaces the entry rather than adding a second one.
        ASSERT_EQ(error_of(write_agent_mcp_config(file, "qfd__x", entry, false, form)), "");
        // Writing an equal entry must change no byte at all, not merely keep the same JSON value.
        EXPECT_EQ(test::read_text(file), deployed);
        ASSERT_EQ(error_of(write_agent_mcp_config(file, "qfd__x", Json(), true, form)), "");
        auto undeployed = test::read_text(file);
        // The second layout is the one without a server list. The counter was already raised for
        // the file name, so it counts from 1.
        if (n == 2) { // the list the deploy added stays, empty
            EXPECT_EQ(undeployed,
                "{\r\n  \"experimental\": {\r\n    \"other\": true,\r\n"
                "    \"modelContextProtocolServers\": []\r\n  }\r\n}\r\n");
        } else {
            EXPECT_EQ(undeployed, original);
        }
    }
    auto file = root() / "bad" / "opencode.json";
    // Each form insists on its own kind of container: OpenCode refuses a list where it needs an
    // object, and Continue the reverse.
    test::write_text(file, R"({"mcp":[]})");
    EXPECT_EQ(error_of(write_agent_mcp_config(file, "qfd__x", entry, false, McpFileForm::OpenCode)),
        "AI_MCP_TARGET_INVALID");
    test::write_text(file, R"({"experimental":{"modelContextProtocolServers":{}}})");
    EXPECT_EQ(error_of(write_agent_mcp_config(file, "qfd__x", entry, false, McpFileForm::Continue)),
        "AI_MCP_TARGET_INVALID");
}

// A leading byte-order mark fails the parse in all three readers of MCP files.
TEST_F(McpTest, AByteOrderMarkFailsEveryReader)
{
    auto host = qf::test::ai_host();
    auto d = merge_builtin_agent_targets(host, {});
    // Only claude-code is switched on, so the deploy below has a single target and exactly one
    // line in its skipped list.
    ASSERT_TRUE(set_agent_enabled(host, d, "claude-code", true));
    ASSERT_TRUE(upsert_mcp_catalog_entry(d, "files", "Files", R"({"command":"x"})"));
    std::string const text = "\xEF\xBB\xBF{\"mcpServers\":{\"a\":{\"command\":\"y\"}}}";
    auto file = root() / ".claude.json";
    test::write_text(file, text);
    auto imported = import_mcp_servers_file(d, file.string());
    auto harvested = harvest_mcp_scan(host, d, "claude-code");
    auto deployed = mcp_deploy(host, d, "files", std::nullopt, false);
    ASSERT_FALSE(imported);
    ASSERT_FALSE(harvested);
    // The deploy as a whole succeeds and reports the unreadable file per agent, while the import
    // and the scan depend on that one file and fail outright.
    ASSERT_TRUE(deployed);
    EXPECT_EQ(imported.error().message, "AI_MCP_IMPORT_INVALID: expected value at line 1 column 1");
    EXPECT_EQ(harvested.error().message, "Invalid MCP JSON: expected value at line 1 column 1");
    EXPECT_EQ(deployed->skipped,
        std::vector<std::string> {
            "claude-code: Failed to parse MCP JSON: expected value at line 1 column 1" });
    EXPECT_EQ(test::read_text(file), text);
}

} // namespace qf::ai
