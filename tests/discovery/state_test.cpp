/*
 * Checks that discovery state belongs to the object it was made for and is not shared across the
 * process. Two Discovery objects get their own command tables, or their own link to the settings,
 * and a change to one must not show in the other. The searches go to a fake host search whose
 * single hit carries its name, so an answer tells which host produced it.
 */
#include "command_call.h"
#include "discovery/commands.h"
#include "discovery/discovery.h"
#include "fake_host.h"
#include "settings/commands.h"
#include "settings/pushed_keys.h"
#include "test_env.h"

#include <gtest/gtest.h>

namespace {

using namespace qf;

// A host search that finds one file of its own name for every query.
class OneHitSearch final : public platform::NativeSearch {
public:
    explicit OneHitSearch(std::string name)
        : m_name(std::move(name))
    {
    }
    bool has_native_global_search() const override { return true; }
    platform::NativeSearchStatus native_search_status() const override { return { true, m_name + " ready" }; }
    Result<platform::NativeSearchPage> native_search(
        std::string_view, std::uint32_t, std::uint32_t) const override
    {
        // The query, limit and offset are ignored: the page holds one hit, a total of 1 and offset
        // 0.
        return platform::NativeSearchPage { { { m_name, "/found/" + m_name, false } }, 1, 0 };
    }

private:
    std::string m_name;
};

class DiscoveryState : public test::IsolatedTest { };

TEST_F(DiscoveryState, TablesBuiltForTwoHostsEachSearchWithTheirOwn)
{
    OneHitSearch first_search("first"), second_search("second");
    discovery::Discovery first(
        { .search = first_search, .rules = test::host_rules(), .settings = test::host_settings() });
    discovery::Discovery second(
        { .search = second_search, .rules = test::host_rules(), .settings = test::host_settings() });
    ipc::CommandTable first_table, second_table;
    discovery::register_commands(first_table, first);
    discovery::register_commands(second_table, second);

    // The second table is asked before the first, so a registration that replaced the other one
    // would show up as the wrong name in one of the two answers.
    EXPECT_EQ(test::answer_text(test::call_on(second_table, "discovery_search", { { "query", "x" } })),
        R"({"query":"x","engine":"spotlight","totalCount":1,"offset":0,"hits":[{"name":"second","path":"/found/second","isDir":false}]})");
    EXPECT_EQ(test::answer_text(test::call_on(first_table, "discovery_search", { { "query", "x" } })),
        R"({"query":"x","engine":"spotlight","totalCount":1,"offset":0,"hits":[{"name":"first","path":"/found/first","isDir":false}]})");
    // The fallback flag is each table's own too.
    (void)test::call_on(first_table, "discovery_set_fallback_enabled", { { "enabled", true } });
    EXPECT_EQ(test::call_on(second_table, "discovery_status").value()["fallbackEnabled"], false);
}

TEST_F(DiscoveryState, ASavedExclusionListReachesTheStateThatFollowsTheSettings)
{
    OneHitSearch search("one");
    discovery::Discovery followed(
        { .search = search, .rules = test::host_rules(), .settings = test::host_settings() });
    discovery::Discovery other(
        { .search = search, .rules = test::host_rules(), .settings = test::host_settings() });
    (void)followed.engine(); // both have read the saved list (none yet)
    (void)other.engine();
    settings::SettingsListeners listeners;
    // Only followed is connected to the listeners. This has to happen before the save below, which
    // is what triggers the update.
    discovery::follow_settings(listeners, followed);
    ipc::CommandTable table;
    settings::register_commands(table, test::host_settings(), listeners);

    ASSERT_TRUE(test::call_on(
        table, "settings_set", { { "patch", { { "core.discoveryBlacklist", { "/srv/private/" } } } } }));
    // The saved path had a trailing slash, so the list was normalised on its way from the
    // settings.
    EXPECT_EQ(followed.blacklist(), std::vector<std::string> { "/srv/private" });
    // The other object had read its list before the save, and nothing tells it of the change, so
    // it keeps the empty one.
    EXPECT_TRUE(other.blacklist().empty());
}

} // namespace
