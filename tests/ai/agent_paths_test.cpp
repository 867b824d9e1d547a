/*
 * Checks how stored agent paths such as ~/.codex/skills become real ones. One group gives
 * expand_agent_path_text a hand-built host with Windows folders and separators, so those rules do
 * not depend on the machine's own folders. The fixture group runs expand_agent_path and
 * agent_path_exists on the real host inside a private home, and the last test swaps in fake host
 * information to show where the home folder is taken from.
 */
#include "ai/agent_paths.h"
#include "ai_test_env.h"
#include "fake_host.h"
#include "platform/windows/paths.h"

#include <gtest/gtest.h>

#include <map>

namespace qf::ai {

namespace {

namespace fs = std::filesystem;

// With with_home false the three folders stay unset, which leaves ~ and the placeholders with
// nothing to fall back on. env holds the variables the host reports, by default none.
AgentPathHost windows_host(std::map<std::string, std::string> env = {}, bool with_home = true)
{
    AgentPathHost host;
    // The map is captured by value, so the returned host keeps its own copy. A missing name gives
    // nullopt and an empty value gives an empty string; expansion treats the two differently.
    host.env = [env](std::string_view name) -> std::optional<std::string> {
        auto it = env.find(std::string(name));
        if (it == env.end())
            return std::nullopt;
        return it->second;
    };
    if (with_home) {
        host.home = "C:\\Users\\user";
        host.roaming_app_data = "C:\\Users\\user\\AppData\\Roaming";
        host.local_app_data = "C:\\Users\\user\\AppData\\Local";
    }
    host.separator = '\\';
    host.normalize = [](std::string_view text) { return platform::windows::normalize_path(text); };
    return host;
}

class AgentPathHostTest : public test::AiTest { };

} // namespace

TEST(AgentPathExpansion, WindowsRules)
{
    struct Case {
        char const* stored;
        char const* expanded;
    };
    // The host has no variables, so the results come from its folders. Only a leading ~ is
    // expanded: a~/b keeps its tilde, and the second %USERPROFILE% stays as text too. Runs of
    // separators shrink to one and a trailing one is dropped, yet the // after https: survives.
    Case const cases[] = {
        { "~/.codex/skills", "C:\\Users\\user\\.codex\\skills" },
        { "~/.codex/skills/", "C:\\Users\\user\\.codex\\skills" },
        { "%userprofile%\\.cursor\\mcp.json", "C:\\Users\\user\\.cursor\\mcp.json" },
        { "%UserProfile%/a", "C:\\Users\\user\\a" },
        { "~", "C:\\Users\\user" },
        { "~//\\\\/x", "C:\\Users\\user\\x" },
        { "~name", "C:\\Users\\user\\name" },
        { "a~/b", "a~\\b" },
        { "%USERPROFILE%\\a\\%USERPROFILE%", "C:\\Users\\user\\a\\%USERPROFILE%" },
        { "%APPDATA%\\tool", "C:\\Users\\user\\AppData\\Roaming\\tool" },
        { "%LOCALAPPDATA%/tool", "C:\\Users\\user\\AppData\\Local\\tool" },
        { "https://example.com/a/", "https://example.com/a" },
        { "   ", "" },
        { "", "" },
    };
    auto host = windows_host();
    for (auto const& c : cases)
        EXPECT_EQ(expand_agent_path_text(c.stored, host), c.expanded) << c.stored;
}

TEST(AgentPathExpansion, VariablesComeBeforeFallbacks)
{
    auto host = windows_host({ { "APPDATA", "D:\\Roam" }, { "LOCALAPPDATA", "" } });
    EXPECT_EQ(expand_agent_path_text("%APPDATA%\\t", host), "D:\\Roam\\t");
    // A variable set to nothing replaces the placeholder with nothing.
    EXPECT_EQ(expand_agent_path_text("%LOCALAPPDATA%x", host), "x");

    // With neither variables nor folders the ~ stays, but separators are still converted.
    auto homeless = windows_host({}, false);
    EXPECT_EQ(expand_agent_path_text("~", homeless), "~");
    EXPECT_EQ(expand_agent_path_text("~/x", homeless), "~\\x");
    EXPECT_EQ(expand_agent_path_text("%USERPROFILE%\\x", homeless), "%USERPROFILE%\\x");
}

TEST_F(AgentPathHostTest, ThisHostUsesHomeAndTheXdgFolders)
{
    auto home = root().string();
    EXPECT_EQ(expand_agent_path(qf::test::ai_host(), "~/.codex/skills/"), fs::path(home + "/.codex/skills"));
    EXPECT_EQ(expand_agent_path(qf::test::ai_host(), "%USERPROFILE%\\.cursor\\mcp.json"),
        fs::path(home + "/.cursor/mcp.json"));
    EXPECT_EQ(expand_agent_path(qf::test::ai_host(), "%APPDATA%/tool"), fs::path(home + "/config/tool"));
    EXPECT_EQ(expand_agent_path(qf::test::ai_host(), "%LOCALAPPDATA%/tool"), fs::path(home + "/data/tool"));
    // Tools that follow the XDG layout keep "~/.config" in $XDG_CONFIG_HOME.
    EXPECT_EQ(expand_agent_path(qf::test::ai_host(), "~/.config/opencode/skills"),
        fs::path(home + "/config/opencode/skills"));
    // The ~/.config rule matches a whole path segment, so ~/.configure stays under the home
    // folder.
    EXPECT_EQ(expand_agent_path(qf::test::ai_host(), "~/.configure/x"), fs::path(home + "/.configure/x"));
    ::setenv("USERPROFILE", "/elsewhere", 1);
    EXPECT_EQ(expand_agent_path(qf::test::ai_host(), "~/x"), fs::path("/elsewhere/x"));
    ::unsetenv("USERPROFILE");

    // These checks need USERPROFILE unset again, or ~ would resolve below /elsewhere.
    EXPECT_FALSE(agent_path_exists(qf::test::ai_host(), " "));
    EXPECT_FALSE(agent_path_exists(qf::test::ai_host(), "~/.missing"));
    fs::create_directories(root() / ".tool");
    EXPECT_TRUE(agent_path_exists(qf::test::ai_host(), "~/.tool"));
    // Existence follows the link, so a link whose target is missing counts as absent.
    fs::create_symlink(root() / "nowhere", root() / ".dangling");
    EXPECT_FALSE(agent_path_exists(qf::test::ai_host(), "~/.dangling"));
}

// The home folder is the one of the host handed in, not one found on the side.
TEST_F(AgentPathHostTest, TheHomeFolderComesFromTheHostHandedIn)
{
    auto const& real = platform::platform_adapter();
    test::FakeHostInfo info;
    AiHost host { real, info, real, test::host_settings() };
    EXPECT_EQ(expand_agent_path(host, "~/x"), fs::path("~/x")); // no home: the text stands
    // host refers to info, so a home set after construction is seen by the next call.
    info.home = "/fake/home";
    EXPECT_EQ(expand_agent_path(host, "~/x"), fs::path("/fake/home/x"));
    EXPECT_EQ(expand_agent_path(host, "%USERPROFILE%\\x"), fs::path("/fake/home/x"));
    EXPECT_FALSE(agent_path_exists(host, "~/"));
}

} // namespace qf::ai
