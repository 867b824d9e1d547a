/*
 * Checks how the tool runtime reads, saves and validates its configuration, how it judges gateway
 * versions, and where it finds its sidecar, folder and token. The configuration tests write
 * config.json directly or through the commands, then compare exact answers and file text, so key
 * order and error wording are part of what is fixed. The remaining tests call the parsing and
 * lookup functions without the command table. Most cases sit in tables whose loops print the input
 * on failure. The folder test changes process-wide environment variables step by step, so the
 * order of its lines matters.
 */
#include "command_call.h"
#include "common/json_full.h"
#include "extension_host/pack_fs.h"
#include "extension_host/registry.h"
#include "fake_host.h"
#include "host_fixture.h"
#include "test_env.h"
#include "tool_runtime/config.h"
#include "tool_runtime/gateway.h"
#include "tool_runtime/session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace qf::tool_runtime {

namespace {

namespace fs = std::filesystem;

// Commands run against the same config_dir() that config_file() points into, so a test can plant a
// file and read it through a command, or save through a command and inspect the file. A failed
// command comes back as text beginning with "ERR: ", which lets one string comparison cover both
// outcomes.
class ToolRuntimeConfigTest : public test::IsolatedTest {
protected:
    fs::path config_file() const { return tool_runtime_config_path(config_dir()); }
    std::string call_text(std::string name, Json args = Json::object()) const
    {
        return world.call_text(std::move(name), std::move(args));
    }
    test::ToolRuntimeWorld world;
};

TEST_F(ToolRuntimeConfigTest, GetConfigWritesTheDefaultsIntoThePackFolder)
{
    // No configuration has been saved in this test, so the read itself has to create the file that
    // is checked next.
    EXPECT_EQ(call_text("tool_runtime_get_config"),
        R"({"baseUrl":"http://127.0.0.1:18778","preferAttach":true,"autoStartSidecar":false})");
    // The answer is compact JSON while the file is indented by two spaces, with the same key order
    // and no newline at the end.
    EXPECT_EQ(test::read_text(config_file()),
        "{\n  \"baseUrl\": \"http://127.0.0.1:18778\",\n  \"preferAttach\": true,\n  \"autoStartSidecar\": "
        "false\n}");
    // Without the pack installed the folder holds the configuration alone.
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator(config_file().parent_path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string> { "config.json" });
}

// The configuration saved while the pack is not installed is no (crashed) pack at the next start, and the
// user's configuration outlives installing the pack and installing it again.
TEST_F(ToolRuntimeConfigTest, TheSavedConfigurationIsNoPackAndOutlivesReinstalls)
{
    // The ASSERT inside returns from the lambda only, which therefore has to return void; a failed
    // write is recorded but the test body carries on. Setting auto_start_sidecar to true, the
    // opposite of its default, makes a silent fall back to the defaults visible later.
    auto saved = [&](std::string const& url) {
        ToolRuntimeConfig config;
        config.base_url = url;
        config.auto_start_sidecar = true;
        ASSERT_TRUE(write_tool_runtime_config(config_dir(), config));
    };
    saved("http://127.0.0.1:9000");
    // At this point the pack's folder exists with config.json but without pack.json, and the scan
    // must skip it instead of listing a pack with an error.
    extension_host::load_from_disk(world.extensions, config_dir());
    EXPECT_TRUE(world.packs.list_pack_statuses().empty());

    // The first pass installs over a folder that holds only the configuration, the second over an
    // installed pack. The address changes from port 9000 to 9001 between them, so restoring a
    // stale copy from the first pass would fail the second.
    for (auto const* url : { "http://127.0.0.1:9000", "http://127.0.0.1:9001" }) {
        saved(url);
        auto installed = extension_host::install_pack_from_source(world.extensions, QF_TOOL_RUNTIME_PACK_DIR);
        ASSERT_TRUE(installed.success) << installed.error.value_or("");
        auto kept = read_tool_runtime_config(config_dir());
        ASSERT_TRUE(kept) << kept.error().message;
        EXPECT_EQ(kept->base_url, url);
        EXPECT_TRUE(kept->auto_start_sidecar);
        // The manifest must land beside config.json: this shows that the installation filled the
        // very folder whose configuration was kept.
        EXPECT_TRUE(fs::is_regular_file(config_file().parent_path() / "pack.json"));
    }
    // Loading again stands for the next start: the same folder that gave no pack before now gives
    // exactly one, without an error.
    extension_host::load_from_disk(world.extensions, config_dir());
    auto packs = world.packs.list_pack_statuses();
    ASSERT_EQ(packs.size(), 1u);
    EXPECT_EQ(packs[0].id, TOOL_RUNTIME_PACK_ID);
    EXPECT_FALSE(packs[0].last_error);
}

TEST_F(ToolRuntimeConfigTest, ReadingTakesDefaultsForMissingKeysAndRefusesDuplicatesAndWrongTypes)
{
    struct Case {
        char const* text;
        char const* answer;
    };
    // Unknown keys such as "other" are ignored, but a repeated known key is an error. Columns
    // count from 1 and mark where the parser stopped: in the duplicate case the second key ends at
    // column 24 and its value at column 28, so the error comes after the value is read. For "yes"
    // column 21 is likewise the closing quote, and in "{} x" column 4 is the stray x.
    for (auto const& c : {
             Case { R"({"baseUrl":"http://127.0.0.1:9"})",
                 R"({"baseUrl":"http://127.0.0.1:9","preferAttach":true,"autoStartSidecar":false})" },
             Case { R"({"autoStartSidecar":true,"other":[1]})",
                 R"({"baseUrl":"http://127.0.0.1:18778","preferAttach":true,"autoStartSidecar":true})" },
             Case { R"({"baseUrl":"a","baseUrl":"b"})",
                 "ERR: Failed to parse tool-runtime config JSON: duplicate field `baseUrl` at line 1 column "
                 "28" },
             Case { R"({"preferAttach":"yes"})",
                 "ERR: Failed to parse tool-runtime config JSON: invalid type: string \"yes\", expected a "
                 "boolean "
                 "at line 1 column 21" },
             Case { "[]",
                 "ERR: Failed to parse tool-runtime config JSON: invalid type: sequence, expected struct "
                 "ToolRuntimeConfig at line 1 column 2" },
             Case { R"({} x)",
                 "ERR: Failed to parse tool-runtime config JSON: trailing characters at line 1 column 4" },
         }) {
        // Each case replaces the whole file, so nothing carries over from the case before.
        test::write_text(config_file(), c.text);
        EXPECT_EQ(call_text("tool_runtime_get_config"), c.answer) << c.text;
    }
    // The loader used by the other commands falls back to the defaults on a bad file.
    test::write_text(config_file(), R"({"baseUrl":1})");
    // The number 1 is a wrong type that the get command would report as an error; here the caller
    // receives a usable address and no error at all.
    EXPECT_EQ(load_tool_runtime_config_or_default(config_dir()).base_url, DEFAULT_GATEWAY_URL);
}

TEST_F(ToolRuntimeConfigTest, SavingNormalisesTheAddressOrRefusesItAndKeepsTheFile)
{
    char const* const NOT_LOCAL
        = "ERR: invalid gateway baseUrl: the gateway must be on this machine (localhost, "
          "127.x.y.z or [::1])";
    struct Case {
        char const* typed;
        char const* stored; // or the error
    };
    for (auto const& c : {
             Case { "   ", "http://127.0.0.1:18778" },
             Case { "127.0.0.1:9000", "http://127.0.0.1:9000" },
             Case { "HTTP://127.0.0.1:9000///", "HTTP://127.0.0.1:9000" },
             Case { "http://127.0.0.1:9000/api/", "http://127.0.0.1:9000/api" },
             Case { " https://localhost:8443 ", "https://localhost:8443" },
             Case { "http://[::1]:9000", "http://[::1]:9000" },
             Case { " https://gw.example:443 ", NOT_LOCAL },
             Case { "http://10.0.0.5:18778", NOT_LOCAL },
             Case { "http://127.0.0.1.example.com:9000", NOT_LOCAL },
             Case { "http://me:pw@127.0.0.1:9000", NOT_LOCAL },
             Case { "http://127.0.0.1@gw.example", NOT_LOCAL },
             Case { "ftp://127.0.0.1", "ERR: invalid gateway baseUrl: only http/https supported" },
             Case { "https://", "ERR: invalid gateway baseUrl: missing host" },
             Case { "http:///x", "ERR: invalid gateway baseUrl: missing host" },
         }) {
        // The starting file differs from both the defaults and the values being saved, so a
        // refused save that wrote anything, or even reformatted the file, would show in the exact
        // comparison below.
        test::write_text(config_file(), R"({"baseUrl":"http://127.0.0.1:1","preferAttach":false})");
        auto answer = call_text("tool_runtime_set_config",
            { { "config",
                { { "baseUrl", c.typed }, { "preferAttach", false }, { "autoStartSidecar", true } } } });
        std::string stored = c.stored;
        // The prefix decides which kind of case this is, since the stored field holds either the
        // normalised address or the complete error text.
        if (stored.starts_with("ERR: ")) {
            EXPECT_EQ(answer, stored) << c.typed;
            EXPECT_EQ(
                test::read_text(config_file()), R"({"baseUrl":"http://127.0.0.1:1","preferAttach":false})");
            continue;
        }
        auto expected = R"({"baseUrl":")" + stored + R"(","preferAttach":false,"autoStartSidecar":true})";
        EXPECT_EQ(answer, expected) << c.typed;
        // Reading back through the other command shows that the normalised address reached the
        // file and was not only echoed in the answer.
        EXPECT_EQ(call_text("tool_runtime_get_config"), expected);
    }
    // Missing keys of the argument take their defaults; a wrong type is the argument error.
    EXPECT_EQ(call_text("tool_runtime_set_config", { { "config", Json::object() } }),
        R"({"baseUrl":"http://127.0.0.1:18778","preferAttach":true,"autoStartSidecar":false})");
    EXPECT_EQ(call_text("tool_runtime_set_config", { { "config", { { "baseUrl", 5 } } } }),
        "ERR: invalid args `config` for command `tool_runtime_set_config`: invalid type: integer `5`, "
        "expected a "
        "string");
}

TEST(ToolRuntimeVersions, DottedVersionsParseByTheirFirstThreeParts)
{
    using V = DottedVersion;
    struct Case {
        char const* text;
        std::optional<V> parsed;
    };
    // Three numeric parts are required and whatever follows the third dot is ignored, so "1.2.3.x"
    // parses but "1.2.3-beta" does not, because there the third part is "3-beta". A part may have
    // a leading plus or zeros but no minus or spaces, and must fit 32 unsigned bits: 4294967295 is
    // accepted and 4294967296 is not.
    for (auto const& c : {
             Case { "1.2.3", V { 1, 2, 3 } },
             Case { "1.2.3.4", V { 1, 2, 3 } },
             Case { "1.2.3.x", V { 1, 2, 3 } },
             Case { "1.2.3.", V { 1, 2, 3 } },
             Case { "+1.2.3", V { 1, 2, 3 } },
             Case { "1.+2.3", V { 1, 2, 3 } },
             Case { "01.002.3", V { 1, 2, 3 } },
             Case { "4294967295.0.1", V { 4294967295u, 0, 1 } },
             Case { "", std::nullopt },
             Case { "1.2", std::nullopt },
             Case { "1.2.", std::nullopt },
             Case { "1.2.+", std::nullopt },
             Case { "-1.2.3", std::nullopt },
             Case { "1.2.3-beta", std::nullopt },
             Case { "1..3", std::nullopt },
             Case { "1.2.4294967296", std::nullopt },
             Case { " 1.2.3", std::nullopt },
             Case { "1.2.3 ", std::nullopt },
             Case { "v1.2.3", std::nullopt },
         }) {
        EXPECT_EQ(parse_dotted_version(c.text), c.parsed) << '"' << c.text << '"';
    }
}

TEST(ToolRuntimeVersions, TheGatewayVersionMustLieInThePacksRange)
{
    auto range = [](char const* low, char const* high) {
        return std::optional<extension_host::GatewayCompat>({ low, high });
    };
    struct Case {
        std::optional<std::string> version;
        std::optional<extension_host::GatewayCompat> compat;
        char const* error; // empty: passes
    };
    // Both bounds are inclusive and the parts compare as numbers: 1.10.0 lies above 1.9.9 because
    // 10 > 9, although as text it would sort below. A gateway version that is absent, blank or
    // unparsable passes, as does a pack without a range. An unparsable bound fails instead, and
    // while the version is trimmed the bounds are not, so " 1.0.0" counts as unparsable.
    for (auto const& c : {
             Case { "1.0.0", range("1.0.0", "2.0.0"), "" },
             Case { " 2.0.0 ", range("1.0.0", "2.0.0"), "" },
             Case { "1.5.7", range("1.0.0", "2.0.0"), "" },
             Case { "1.10.0", range("1.0.0", "1.9.9"),
                 "gatewayCompat mismatch: version 1.10.0 not in [1.0.0, 1.9.9]" },
             Case { "2.0.1", range("1.0.0", "2.0.0"),
                 "gatewayCompat mismatch: version 2.0.1 not in [1.0.0, 2.0.0]" },
             Case { "dev", range("1.0.0", "2.0.0"), "" },
             Case { "1.2.3-beta", range("5.0.0", "6.0.0"), "" },
             Case { "   ", range("5.0.0", "6.0.0"), "" },
             Case { std::nullopt, range("5.0.0", "6.0.0"), "" },
             Case { "1.5.0", std::nullopt, "" },
             Case { "1.5.0", range("1.0", "2.0.0"),
                 "gatewayCompat mismatch: version 1.5.0 not in [1.0, 2.0.0]" },
             Case { "1.5.0", range("x", "2.0.0"), "gatewayCompat mismatch: version 1.5.0 not in [x, 2.0.0]" },
             Case { "1.5.0", range(" 1.0.0", "2.0.0"),
                 "gatewayCompat mismatch: version 1.5.0 not in [ 1.0.0, 2.0.0]" },
         }) {
        // Success is mapped to an empty string so that passing and failing cases share one
        // comparison.
        auto checked = gateway_version_in_range(c.version, c.compat);
        EXPECT_EQ(checked ? std::string() : checked.error().message, c.error) << c.version.value_or("(none)");
    }
}

TEST(ToolRuntimeSidecars, TheToolManagerIsPickedByIdElseTheFirst)
{
    auto sidecar = [](char const* id) {
        extension_host::SidecarContribution s;
        s.id = id;
        return s;
    };
    // The matching id wins from second place; without a match the first entry is taken, and an
    // empty list gives no value.
    EXPECT_EQ(
        find_tool_manager_sidecar({ sidecar("a"), sidecar("zolt-tool-manager") })->id, "zolt-tool-manager");
    EXPECT_EQ(find_tool_manager_sidecar({ sidecar("a"), sidecar("b") })->id, "a");
    EXPECT_FALSE(find_tool_manager_sidecar({}).has_value());
}

class ToolManagerFolders : public test::IsolatedTest {
protected:
    void SetUp() override
    {
        // Variables set in the shell that runs the tests would otherwise take precedence over the
        // folders the test sets up.
        IsolatedTest::SetUp();
        for (char const* name : { "ZOLT_RUNTIME_DIR", "ZOLT_HTTP_TOKEN", "LOCALAPPDATA" })
            ::unsetenv(name);
    }
    void TearDown() override
    {
        for (char const* name : { "ZOLT_RUNTIME_DIR", "ZOLT_HTTP_TOKEN", "LOCALAPPDATA" })
            ::unsetenv(name);
    }
};

// Sources are added from the weakest to the strongest and the earlier ones stay set, so each step
// also proves precedence: the current folder, the home folder, XDG_DATA_HOME, LOCALAPPDATA, then
// ZOLT_RUNTIME_DIR. Reordering the steps would lose that proof.
TEST_F(ToolManagerFolders, TheRunTimeFolderAndTokenComeFromTheEnvironmentOrTheTokenFile)
{
    test::FakeHostInfo host;
    host.home = root() / "fake-home";
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(tool_manager_runtime_dir(host), root() / "fake-home" / ".zolt-tool-manager");
    host.home.reset();
    EXPECT_EQ(tool_manager_runtime_dir(host), std::filesystem::path(".") / ".zolt-tool-manager");
    auto data = root() / "data";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    EXPECT_EQ(tool_manager_runtime_dir(host), data / ".zolt-tool-manager");
    ::setenv("LOCALAPPDATA", (root() / "local").c_str(), 1);
    EXPECT_EQ(tool_manager_runtime_dir(host), root() / "local" / ".zolt-tool-manager");
    ::setenv("ZOLT_RUNTIME_DIR", "   ", 1);
    // A value of spaces alone counts as unset, so the folder from LOCALAPPDATA still applies.
    EXPECT_EQ(tool_manager_runtime_dir(host), root() / "local" / ".zolt-tool-manager");
    ::setenv("ZOLT_RUNTIME_DIR", (" " + (root() / "rt").string() + " ").c_str(), 1);
    auto dir = tool_manager_runtime_dir(host);
    // This variable names the folder itself: it is trimmed and, unlike the other sources, gets no
    // .zolt-tool-manager appended.
    EXPECT_EQ(dir, root() / "rt");

    auto token_file = (dir / "http-token").string();
    EXPECT_EQ(tool_manager_http_token(dir).error().message,
        "Failed to read HTTP token (" + token_file + "): No such file or directory (os error 2)");
    test::write_text(dir / "http-token", "\n");
    // A file with only a newline is an error of its own, distinct from a missing file, because the
    // text is trimmed before it is tested for emptiness.
    EXPECT_EQ(tool_manager_http_token(dir).error().message, "HTTP token file is empty (" + token_file + ")");
    test::write_text(dir / "http-token", "  secret-1\n");
    EXPECT_EQ(tool_manager_http_token(dir).value(), "secret-1");
    ::setenv("ZOLT_HTTP_TOKEN", "  ", 1);
    // A blank variable does not hide the token file; only a value with text in it, trimmed as
    // well, takes over in the next step.
    EXPECT_EQ(tool_manager_http_token(dir).value(), "secret-1");
    ::setenv("ZOLT_HTTP_TOKEN", " from-env ", 1);
    EXPECT_EQ(tool_manager_http_token(dir).value(), "from-env");
}

} // namespace

} // namespace qf::tool_runtime
