#include "app/example_seeding.h"
#include "common/json_full.h"
#include "platform/platform_adapter.h"
#include "test_env.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using qf::Json;

namespace {

class ExampleSeeding : public qf::test::IsolatedTest {
protected:
    qf::app::SeedInputs inputs(std::string setting = "")
    {
        return { config_dir(), std::move(setting), root() / "home" / "Ann" };
    }
    fs::path marker() const { return config_dir() / "examples-seeded.json"; }
    Json groups() { return Json::parse(qf::test::read_text(config_dir() / "work-groups.json")); }
};

} // namespace

TEST_F(ExampleSeeding, AFreshStartSeedsTheGroupAndTwoProjectsOnce)
{
    ASSERT_TRUE(qf::app::seed_examples_once(qf::platform::platform_adapter(), inputs()));
    auto home = (root() / "home" / "Ann").string();
    EXPECT_EQ(qf::dump_compact(groups()["workGroups"][1]),
        R"({"id":"work-group-example-1","name":"示例工作组一","isDefault":false,"memberPaths":[")" + home
            + R"("],"openState":{"tabGroups":[[{"id":"tab-example-home","name":"Ann","path":")" + home
            + R"(","type":"directory"}]],"currentTabGroupIndex":0,"currentTabIndex":0}})");
    auto first
        = Json::parse(qf::test::read_text(config_dir() / "projects" / "example-project-1" / "project.json"));
    EXPECT_EQ(first["displayName"], "我的项目一");
    EXPECT_EQ(first["boundWorkGroupId"], "work-group-example-1");
    EXPECT_EQ(first["description"].get<std::string>().size(), 81u);
    auto second
        = Json::parse(qf::test::read_text(config_dir() / "projects" / "example-project-2" / "project.json"));
    EXPECT_EQ(second["displayName"], "我的项目二");
    EXPECT_FALSE(second.contains("boundWorkGroupId"));
    EXPECT_EQ(qf::test::read_text(marker()), R"({"schemaVersion":1})");

    // What the user removed does not come back while the marker is there.
    qf::test::write_text(config_dir() / "work-groups.json",
        R"({"workGroups":[["default-work-group","Default",true,[],null]],"activeWorkGroupId":"default-work-group"})");
    fs::remove_all(config_dir() / "projects" / "example-project-2");
    ASSERT_TRUE(qf::app::seed_examples_once(qf::platform::platform_adapter(), inputs()));
    EXPECT_EQ(groups()["workGroups"].size(), 1u);
    EXPECT_FALSE(fs::exists(config_dir() / "projects" / "example-project-2"));
}

TEST_F(ExampleSeeding, OnlyAValidMarkerStopsIt)
{
    struct Case {
        char const* marker;
        bool seeds;
    } const cases[] = {
        { R"({"schemaVersion":1,"other":true})", false },
        { R"({"schemaVersion":2})", true },
        { "", true },
        { R"({"schemaVersion":1,"schemaVersion":1})", true },
        { R"({"schemaVersion":1} x)", true },
    };
    for (auto const& c : cases) {
        fs::remove_all(config_dir());
        qf::test::write_text(marker(), c.marker);
        ASSERT_TRUE(qf::app::seed_examples_once(qf::platform::platform_adapter(), inputs()));
        EXPECT_EQ(fs::exists(config_dir() / "projects" / "example-project-1"), c.seeds) << c.marker;
        if (c.seeds) {
            EXPECT_EQ(qf::test::read_text(marker()), R"({"schemaVersion":1})");
        }
    }
}

TEST_F(ExampleSeeding, RespectsTheRootTheHomeAndWhatIsAlreadyThere)
{
    auto chosen = root() / "Work";
    qf::test::write_text(chosen / "example-project-1", "a file of that name");
    ASSERT_TRUE(
        qf::app::seed_examples_once(qf::platform::platform_adapter(), inputs("  " + chosen.string() + "  ")));
    EXPECT_EQ(qf::test::read_text(chosen / "example-project-1"), "a file of that name");
    EXPECT_TRUE(fs::exists(chosen / "example-project-2" / "project.json"));
    ASSERT_TRUE(qf::app::seed_examples_once(qf::platform::platform_adapter(), inputs()));

    fs::remove_all(config_dir());
    auto no_home = inputs();
    no_home.home.reset();
    ASSERT_TRUE(qf::app::seed_examples_once(qf::platform::platform_adapter(), no_home));
    EXPECT_FALSE(fs::exists(marker()));
    EXPECT_FALSE(fs::exists(config_dir() / "work-groups.json"));
}
