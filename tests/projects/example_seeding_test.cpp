/*
 * Checks the example work group and the two example projects that a first start writes, and the
 * marker file that keeps later starts from writing them again. The first tests call
 * seed_examples_once with inputs made by hand; the language test uses the overload that takes the
 * settings store, so the language comes from the settings file and the environment. The marker,
 * the work groups and the default projects root all lie in the config folder. Loops therefore
 * clear that folder before each case, or the marker of one case would stop the next.
 */
#include "app/example_seeding.h"
#include "common/json_full.h"
#include "platform/platform_adapter.h"
#include "settings/settings_store.h"
#include "test_env.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using qf::Json;

namespace {

class ExampleSeeding : public qf::test::IsolatedTest {
protected:
    // The setting is the projects root; left empty, the projects go to the default folder under
    // the config folder. The home's last component, Ann, becomes the name of the example tab.
    qf::app::SeedInputs inputs(std::string setting = "")
    {
        return { config_dir(), std::move(setting), root() / "home" / "Ann", "en" };
    }
    // Reads from the default root, so it does not find projects seeded under a chosen one.
    Json project(char const* slug)
    {
        return Json::parse(qf::test::read_text(config_dir() / "projects" / slug / "project.json"));
    }
    fs::path marker() const { return config_dir() / "examples-seeded.json"; }
    Json groups() { return Json::parse(qf::test::read_text(config_dir() / "work-groups.json")); }
};

} // namespace

TEST_F(ExampleSeeding, AFreshStartSeedsTheGroupAndTwoProjectsOnce)
{
    ASSERT_TRUE(qf::app::seed_examples_once(qf::platform::platform_adapter(), inputs()));
    auto home = (root() / "home" / "Ann").string();
    // The default group is at index 0 and the example follows it. The group's one member and its
    // one open tab both point to the home folder.
    EXPECT_EQ(qf::dump_compact(groups()["workGroups"][1]),
        R"({"id":"work-group-example-1","name":"Example Work Group 1","isDefault":false,"memberPaths":[")"
            + home + R"("],"openState":{"tabGroups":[[{"id":"tab-example-home","name":"Ann","path":")" + home
            + R"(","type":"directory"}]],"currentTabGroupIndex":0,"currentTabIndex":0}})");
    auto first = project("example-project-1");
    EXPECT_EQ(first["displayName"], "My Project 1");
    EXPECT_EQ(first["boundWorkGroupId"], "work-group-example-1");
    EXPECT_EQ(first["description"],
        "An example project for getting started. Rename it and use it as your own project.");
    auto second = project("example-project-2");
    EXPECT_EQ(second["displayName"], "My Project 2");
    // The second project is left without a group, so the examples show both kinds.
    EXPECT_FALSE(second.contains("boundWorkGroupId"));
    EXPECT_EQ(qf::test::read_text(marker()), R"({"schemaVersion":1})");

    // What the user removed does not come back while the marker is there.
    qf::test::write_text(config_dir() / "work-groups.json",
        R"({"workGroups":[["default-work-group","Default",true,[],null]],"activeWorkGroupId":"default-work-group"})");
    // The group and one project are now gone while the marker stays, so the second call has
    // something it could wrongly bring back.
    fs::remove_all(config_dir() / "projects" / "example-project-2");
    ASSERT_TRUE(qf::app::seed_examples_once(qf::platform::platform_adapter(), inputs()));
    EXPECT_EQ(groups()["workGroups"].size(), 1u);
    EXPECT_FALSE(fs::exists(config_dir() / "projects" / "example-project-2"));
}

TEST_F(ExampleSeeding, OnlyAValidMarkerStopsIt)
{
    // Extra keys do no harm to a marker. Another version, an empty file, a repeated key or text
    // after the object make it invalid, and the examples are written.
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
        // Seeding also replaces the invalid marker with a valid one, so it happens once and not at
        // each start.
        if (c.seeds) {
            EXPECT_EQ(qf::test::read_text(marker()), R"({"schemaVersion":1})");
        }
    }
}

TEST_F(ExampleSeeding, RespectsTheRootTheHomeAndWhatIsAlreadyThere)
{
    auto chosen = root() / "Work";
    // A file stands where the first project's folder would go. Seeding leaves it as it is, still
    // makes the second project and reports success.
    qf::test::write_text(chosen / "example-project-1", "a file of that name");
    // The blanks around the chosen root are trimmed before it is used.
    ASSERT_TRUE(
        qf::app::seed_examples_once(qf::platform::platform_adapter(), inputs("  " + chosen.string() + "  ")));
    EXPECT_EQ(qf::test::read_text(chosen / "example-project-1"), "a file of that name");
    EXPECT_TRUE(fs::exists(chosen / "example-project-2" / "project.json"));
    ASSERT_TRUE(qf::app::seed_examples_once(qf::platform::platform_adapter(), inputs()));

    // A marker left by the calls above would end the next one before the missing home mattered.
    fs::remove_all(config_dir());
    auto no_home = inputs();
    no_home.home.reset();
    // Without a home the call succeeds but writes neither the group nor the marker, so a later
    // start that knows the home can still seed.
    ASSERT_TRUE(qf::app::seed_examples_once(qf::platform::platform_adapter(), no_home));
    EXPECT_FALSE(fs::exists(marker()));
    EXPECT_FALSE(fs::exists(config_dir() / "work-groups.json"));
}

// The examples are written in the interface language of the start that seeds them: the setting, or for
// "system" (also its default, when the setting is absent) the locale of the environment.
TEST_F(ExampleSeeding, WritesTheExamplesInTheInterfaceLanguageOfThatStart)
{
    // A null in lc_all or lang means that the variable is to be absent for the case.
    struct Case {
        char const* setting; // null: no settings file yet
        char const* lc_all;
        char const* lang;
        char const* group;
        char const* project_1;
        char const* project_2;
        char const* description_start;
    } const cases[] = {
        { nullptr, nullptr, "de_DE.UTF-8", "Beispiel-Arbeitsgruppe 1", "Mein Projekt 1", "Mein Projekt 2",
            "Ein Beispielprojekt" },
        { "fr", nullptr, "de_DE.UTF-8", "Groupe de travail d’exemple 1", "Mon projet 1", "Mon projet 2",
            "Un projet d’exemple" },
        { "system", "ja_JP.UTF-8", "de_DE.UTF-8", "サンプルワークグループ 1", "マイプロジェクト 1",
            "マイプロジェクト 2", "使い方を覚える" },
        { "system", nullptr, "zh_TW.UTF-8", "範例工作群組一", "我的專案一", "我的專案二", "用於教學" },
        { "zh-CN", nullptr, nullptr, "示例工作组一", "我的项目一", "我的项目二",
            "用于教学的示例项目，可直接改名后作为你自己的项目使用。" },
        { nullptr, nullptr, "C.UTF-8", "Example Work Group 1", "My Project 1", "My Project 2", "An example" },
        { nullptr, nullptr, nullptr, "Example Work Group 1", "My Project 1", "My Project 2", "An example" },
        // The store puts the default "system" in place of a value the schema does not allow, as the page
        // then reads it.
        { "es", nullptr, "fr_FR.UTF-8", "Groupe de travail d’exemple 1", "Mon projet 1", "Mon projet 2",
            "Un projet d’exemple" },
    };
    auto const& host = qf::platform::platform_adapter();
    for (auto const& c : cases) {
        fs::remove_all(config_dir());
        if (c.setting)
            qf::test::write_text(config_dir() / "settings.json",
                R"({"version":21,"values":{"core.language":")" + std::string(c.setting) + R"("}})");
        // LC_ALL outranks LC_MESSAGES, which outranks LANG, so the Japanese case wins over its
        // German LANG. LC_MESSAGES is cleared in each case, or the value of the machine running
        // the test could decide. The variables are set for one round of the loop.
        qf::test::ScopedVariables locale { { "LC_ALL", c.lc_all }, { "LC_MESSAGES", nullptr },
            { "LANG", c.lang } };
        // Built anew in each round, after the settings file and the locale are in place, so no
        // value is carried over from the case before.
        qf::settings::Store settings(host);
        auto seeded = qf::app::seed_examples_once(host, host, settings);
        ASSERT_TRUE(seeded) << seeded.error().message;
        // Both pointers can be null, and a std::string must not be made from a null pointer.
        auto label = std::string(c.setting ? c.setting : "(none)") + " " + (c.lang ? c.lang : "");
        EXPECT_EQ(groups()["workGroups"][1]["name"], c.group) << label;
        EXPECT_EQ(project("example-project-1")["displayName"], c.project_1) << label;
        EXPECT_EQ(project("example-project-2")["displayName"], c.project_2) << label;
        // Comparing the beginning is enough to tell the languages apart, and the table need not
        // hold the full texts.
        EXPECT_TRUE(
            project("example-project-2")["description"].get<std::string>().starts_with(c.description_start))
            << label;
    }
}
