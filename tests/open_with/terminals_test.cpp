#include "fake_programs.h"
#include "open_with/terminals.h"
#include "platform/platform_adapter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace qf::open_with {

namespace {

namespace fs = std::filesystem;

class TerminalTest : public test::IsolatedTest {
protected:
    void SetUp() override
    {
        IsolatedTest::SetUp();
        fakes.emplace(root());
        folder = root() / "work space";
        fs::create_directories(folder);
        file = folder / "notes.txt";
        test::write_text(file, "x");
    }
    void TearDown() override { fakes.reset(); }
    std::optional<test::FakePrograms> fakes;
    fs::path folder, file;
};

} // namespace

TEST_F(TerminalTest, AFileOpensTheTerminalInItsFolder)
{
    fakes->add("gnome-terminal");
    auto result = open_in_terminal(platform::platform_adapter(), file.string(), std::string("  "), false);
    ASSERT_TRUE(result.success) << result.error.value_or("");
    EXPECT_EQ(result.launcher, "gnome-terminal");
    auto recorded = fakes->wait_for("gnome-terminal");
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->cwd, folder.string());
    EXPECT_EQ(recorded->argv, std::vector<std::string> { "--working-directory=" + folder.string() });

    auto listed = terminal_list_apps(platform::platform_adapter());
    ASSERT_FALSE(listed.empty());
    for (auto const& app : listed)
        EXPECT_EQ(app.available, app.id == "gnome-terminal") << app.id;
}

TEST_F(TerminalTest, AutomaticChoiceSkipsATerminalThatFailsButANamedOneDoesNot)
{
    fakes->add_broken("gnome-terminal");
    fakes->add("kitty");
    auto result = open_in_terminal(platform::platform_adapter(), folder.string(), std::nullopt, false);
    ASSERT_TRUE(result.success) << result.error.value_or("");
    EXPECT_EQ(result.launcher, "kitty");
    auto recorded = fakes->wait_for("kitty");
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->argv, (std::vector<std::string> { "--directory", folder.string() }));

    auto named = open_in_terminal(
        platform::platform_adapter(), folder.string(), std::string("gnome-terminal"), false);
    EXPECT_FALSE(named.success);
    EXPECT_EQ(named.error, "Could not launch GNOME Terminal for " + folder.string());
    EXPECT_FALSE(named.launcher);
}

TEST_F(TerminalTest, FailuresNameTheirCause)
{
    fakes->add("kitty");
    auto missing = (root() / "gone").string();
    struct Case {
        std::string path;
        std::optional<std::string> id;
        std::string error;
    };
    for (auto const& c : {
             Case { "  ", std::nullopt, "Path is empty" },
             Case { missing, std::nullopt, "Path not found: " + missing },
             Case { folder.string(), std::string(" xterm "), "Terminal not available: xterm" },
             Case { folder.string(), std::string("Kitty"), "Terminal not available: Kitty" },
         }) {
        auto result = open_in_terminal(platform::platform_adapter(), c.path, c.id, false);
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.error, c.error);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fakes->ran("kitty")); // no other terminal was started

    fs::remove(fakes->bin() / "kitty");
    auto none = open_in_terminal(platform::platform_adapter(), file.string(), std::nullopt, false);
    EXPECT_EQ(none.error, "Could not launch any terminal for " + folder.string());
}

} // namespace qf::open_with
