/*
 * Tests how external programs are found and listed, and how a path is opened with one of them.
 * Each test writes its own settings.json and places fake programs or plain files where the lookup
 * should find them. Settings are fetched anew for each listing or opening, so rewriting the file
 * is enough to change the next result.
 */
#include "common/json_full.h"
#include "fake_host.h"
#include "fake_programs.h"
#include "open_with/open_tools.h"
#include "platform/platform_adapter.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qf::open_with {

namespace {

namespace fs = std::filesystem;

class OpenToolsTest : public test::IsolatedTest {
protected:
    void SetUp() override
    {
        IsolatedTest::SetUp();
        fakes.emplace(root());
    }
    void TearDown() override { fakes.reset(); }
    // Writes the whole file each time, so keys from an earlier call in the same test do not carry
    // over.
    void settings(Json values)
    {
        test::write_text(
            config_dir() / "settings.json", Json { { "version", 21 }, { "values", values } }.dump());
    }
    std::vector<std::string> ids()
    {
        std::vector<std::string> out;
        for (auto const& entry : ide_list_apps(platform::platform_adapter(), test::host_settings()))
            out.push_back(entry.id);
        return out;
    }
    // Lists all tools again for each lookup. An unknown id is recorded as a failure and answered
    // with a default entry, so the remaining checks still run.
    OpenToolEntry entry(std::string const& id)
    {
        for (auto const& e : ide_list_apps(platform::platform_adapter(), test::host_settings())) {
            if (e.id == id)
                return e;
        }
        ADD_FAILURE() << id;
        return {};
    }
    std::optional<test::FakePrograms> fakes;
};

} // namespace

TEST_F(OpenToolsTest, ResolutionByDiscoveryConfigurationAndCustomRecords)
{
    // Three built-in tools cover the order of the lookup. For vscode, the program on PATH wins
    // over the configured path, which is still reported. Cursor is not on PATH, so its configured
    // path is used, with the blanks around it trimmed. Trae's configured path is a folder, which
    // does not count as a program.
    auto code = fakes->add("code");
    auto elsewhere = root() / "opt" / "cursor-bin";
    test::write_text(elsewhere, "");
    fs::create_directories(root() / "a-folder");
    auto tool = root() / "mytool";
    test::write_text(tool, "");
    // The custom tools are stored as a string that itself holds JSON, hence the inner dump().
    settings({ { "core.openTool.vscode.path", "/somewhere/else" },
        { "core.openTool.cursor.path", "  " + elsewhere.string() + " " },
        { "core.openTool.trae.path", (root() / "a-folder").string() },
        { "core.openTool.custom",
            Json::array({ { { "id", "custom:tool-1" }, { "name", "Mine" }, { "path", tool.string() },
                            { "foldersOnly", true }, { "projectArgs", { "-n" } } } })
                .dump() } });

    auto vscode = entry("vscode");
    EXPECT_EQ(vscode.resolution, "auto");
    EXPECT_EQ(vscode.resolved_path, code.string());
    EXPECT_EQ(vscode.configured_path, "/somewhere/else");
    EXPECT_EQ(entry("cursor").resolution, "configured");
    EXPECT_EQ(entry("cursor").resolved_path, elsewhere.string());
    EXPECT_EQ(entry("trae").resolution, "none");
    EXPECT_FALSE(entry("trae").available);
    auto mine = entry("custom:tool-1");
    EXPECT_EQ(mine.resolution, "custom");
    EXPECT_FALSE(mine.builtin);
    EXPECT_TRUE(mine.traits.folders_only);
    auto json = open_tool_entry_json(mine);
    // Also fixes the values used for fields the record leaves out: enabled, workspace mode and no
    // file extensions. The tool's own path appears as both the resolved and the configured one.
    EXPECT_EQ(json.dump(),
        R"({"id":"custom:tool-1","name":"Mine","enabled":true,"available":true,"resolvedPath":")"
            + tool.string() + R"(","resolution":"custom","configuredPath":")" + tool.string()
            + R"(","builtin":false,"supportsProject":false,"projectOpenMode":"workspace","foldersOnly":true,"projectArgs":["-n"],"fileExtensions":[]})");
    EXPECT_EQ(entry("qoder").traits.project_open_mode, "contextFile");
}

TEST_F(OpenToolsTest, OrderAndMalformedSettings)
{
    auto tool = root() / "t";
    test::write_text(tool, "");
    Json custom = Json::array({ { { "id", "c1" }, { "name", "C" }, { "path", tool.string() } } });
    settings(
        { { "core.openTool.order", R"( ["vlc", "nothing"] )" }, { "core.openTool.custom", custom.dump() } });
    auto order = ids();
    // Fifteen built-in tools and c1. The ordered id comes first, the unknown "nothing" is passed
    // over, the other built-in tools keep their usual order from vscode on, and the custom tool
    // comes last.
    ASSERT_EQ(order.size(), 16u);
    EXPECT_EQ(order.front(), "vlc");
    EXPECT_EQ(order[1], "vscode");
    EXPECT_EQ(order.back(), "c1");

    // The stray x after the array makes the whole order unreadable, so the usual order applies
    // again and vscode is back in front.
    settings({ { "core.openTool.order", "[\"vlc\"] x" },
        { "core.openTool.custom",
            Json::array({ custom[0], { { "id", "c2" }, { "name", "no path" } } }).dump() } });
    order = ids();
    ASSERT_EQ(order.size(), 15u); // one faulty item drops every custom tool
    EXPECT_EQ(order.front(), "vscode");
}

TEST_F(OpenToolsTest, OpeningChecksThePathTheToolAndItsSwitch)
{
    fakes->add("code");
    auto target = root() / "pro ject $1";
    fs::create_directories(target);
    // Blanks around the id and the newline after the path are trimmed, while the space and the $1
    // inside the folder's name must arrive unchanged.
    auto result = ide_open_path(
        platform::platform_adapter(), test::host_settings(), " vscode ", target.string() + "\n");
    ASSERT_TRUE(result.success) << result.error.value_or("");
    auto recorded = fakes->wait_for("code");
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->argv, std::vector<std::string> { target.string() });

    auto missing = (root() / "gone").string();
    // A custom record that reuses a built-in id takes that tool's place. Its file does not exist,
    // so vscode counts as not found although "code" is on PATH.
    auto bad_custom
        = Json::array({ { { "id", "vscode" }, { "name", "Mine" }, { "path", "/no/such/file" } } });
    struct Case {
        Json settings;
        std::string id;
        std::string path;
        std::string error;
    };
    // The fake "code" stays installed throughout, so each error comes from the path, the id or the
    // settings of that case. Switching the tool off wins even though it could be started.
    for (auto const& c : {
             Case { Json::object(), "vscode", " ", "Path is empty" },
             Case { Json::object(), "vscode", missing, "Path not found: " + missing },
             Case { Json::object(), "cursor", target.string(), "IDE not found: cursor" },
             Case { { { "core.openTool.vscode.enabled", false } }, "vscode", target.string(),
                 "IDE disabled in Settings: vscode" },
             Case { { { "core.openTool.custom", bad_custom.dump() } }, "vscode", target.string(),
                 "IDE not found: vscode" },
         }) {
        settings(c.settings);
        auto failed = ide_open_path(platform::platform_adapter(), test::host_settings(), c.id, c.path);
        EXPECT_FALSE(failed.success);
        EXPECT_EQ(failed.error, c.error);
    }
}

} // namespace qf::open_with
