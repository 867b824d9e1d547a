/*
 * Covers the record of visited places: how visits to one place are merged, which entries are
 * dropped, how the file is rewritten, and how the quick-access list is ranked. Tests that depend
 * on time call record_visit or rank_quick_access with a fixed time; the rest go through the
 * commands. As in a real session, each step works on the file the previous one left, and the
 * stored bytes are compared as well as the answers.
 */
#include "command_call.h"
#include "favorites/visit_stats.h"
#include "platform/platform_adapter.h"
#include "test_env.h"

#include <gtest/gtest.h>

namespace {

using qf::Json;
using qf::favorites::VisitItem;
using qf::test::call_text;
namespace fs = std::filesystem;

// One day in milliseconds: 24 * 60 * 60 * 1000.
constexpr std::uint64_t DAY = 86'400'000;
// A fixed time passed in by the tests, so that expected files and scores can be written out as
// literals.
constexpr std::uint64_t NOW = 1'800'000'000'000;

class VisitStats : public qf::test::IsolatedTest {
protected:
    fs::path store() const { return config_dir() / "visit-stats.json"; }
    // The command takes no time argument, so use this only where the recorded time is not
    // compared.
    std::string record(std::string const& path, bool is_dir = true)
    {
        return call_text("visit_stats_record", Json { { "path", path }, { "isDir", is_dir } });
    }
};

TEST_F(VisitStats, RecordsOneEntryPerPlaceAndWritesTheExactFile)
{
    EXPECT_EQ(call_text("visit_stats_get"), R"({"visits":[]})");
    EXPECT_EQ(qf::test::read_text(store()), "{\n  \"visits\": []\n}");

    // The trailing separator is dropped here, so "C:/Data/" is stored as C:\Data.
    auto first
        = qf::favorites::record_visit(qf::platform::platform_adapter(), config_dir(), "C:/Data/", true, NOW);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->path, "C:\\Data");
    // The same place in another spelling: the count rises to 2, and the time and isDir are taken
    // from this visit, while the stored path keeps its first spelling. The answer's path is the
    // one given now.
    auto second = qf::favorites::record_visit(
        qf::platform::platform_adapter(), config_dir(), "  c:\\data", false, NOW + 5);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->path, "c:\\data");
    EXPECT_EQ(second->open_count, 2u);
    EXPECT_EQ(second->document.visits, (std::vector<VisitItem> { { "C:\\Data", 2, NOW + 5, false } }));
    // POSIX paths keep their case, so these are two more places.
    ASSERT_TRUE(qf::favorites::record_visit(
        qf::platform::platform_adapter(), config_dir(), "/srv/Media/", true, NOW));
    ASSERT_TRUE(
        qf::favorites::record_visit(qf::platform::platform_adapter(), config_dir(), "/srv/media", true, NOW));
    EXPECT_EQ(qf::test::read_text(store()),
        "{\n  \"visits\": [\n"
        "    {\n      \"path\": \"C:\\\\Data\",\n      \"openCount\": 2,\n      \"lastOpenedAt\": "
        "1800000000005,\n"
        "      \"isDir\": false\n    },\n"
        "    {\n      \"path\": \"/srv/Media\",\n      \"openCount\": 1,\n      \"lastOpenedAt\": "
        "1800000000000,\n"
        "      \"isDir\": true\n    },\n"
        "    {\n      \"path\": \"/srv/media\",\n      \"openCount\": 1,\n      \"lastOpenedAt\": "
        "1800000000000,\n"
        "      \"isDir\": true\n    }\n"
        "  ]\n}");

    // A path with a scheme keeps its slashes and case and loses only the trailing separator. It is
    // the fourth place, after one drive path and two POSIX paths.
    auto answer = qf::parse_json(record("zolt://Remote/x/")).value();
    EXPECT_EQ(answer["path"], "zolt://Remote/x");
    EXPECT_EQ(answer["openCount"], 1);
    EXPECT_EQ(answer["document"]["visits"].size(), 4u);
    EXPECT_EQ(record("   "), "ERR: Path is empty");
}

TEST_F(VisitStats, KeepsTheNewestTwoHundred)
{
    Json seeded = Json::array();
    // Times rise with the index, so /d/0 is the oldest entry and /d/199 the newest, and the list
    // is exactly at its limit.
    for (std::uint64_t i = 0; i < 200; ++i)
        seeded.push_back(Json { { "path", "/d/" + std::to_string(i) }, { "openCount", 1 },
            { "lastOpenedAt", NOW + i }, { "isDir", true } });
    qf::test::write_text(store(), qf::dump_compact(Json { { "visits", seeded } }));
    // The oldest is visited again, so the second oldest is the one that goes.
    ASSERT_TRUE(
        qf::favorites::record_visit(qf::platform::platform_adapter(), config_dir(), "/d/0", true, NOW + 500));
    // This would be entry 201. Since /d/0 has moved to NOW + 500, the oldest is now /d/1 at NOW +
    // 1, and it is dropped.
    auto outcome = qf::favorites::record_visit(
        qf::platform::platform_adapter(), config_dir(), "/d/new", true, NOW + 300);
    ASSERT_TRUE(outcome);
    auto const& visits = outcome->document.visits;
    ASSERT_EQ(visits.size(), 200u);
    // Newest first: /d/0 at +500, /d/new at +300, then /d/199 down to /d/2, which makes 2 + 198 =
    // 200.
    EXPECT_EQ(visits.front().path, "/d/0");
    EXPECT_EQ(visits[1].path, "/d/new");
    EXPECT_EQ(visits.back().path, "/d/2");
    EXPECT_TRUE(
        std::none_of(visits.begin(), visits.end(), [](VisitItem const& v) { return v.path == "/d/1"; }));
}

TEST_F(VisitStats, RemovesEveryMatchAndAlwaysRewrites)
{
    // The first two entries name one place in different case, slash direction and trailing
    // separator, so one removal takes both. The unknown key "x" must not make the file unreadable.
    qf::test::write_text(store(),
        R"({"visits":[{"path":"C:\\Data","openCount":1,"lastOpenedAt":1,"isDir":true,"x":0},)"
        R"({"path":"c:/data/","openCount":2,"lastOpenedAt":2,"isDir":true},)"
        R"({"path":"C:\\Other","openCount":3,"lastOpenedAt":3,"isDir":false}]})");
    EXPECT_EQ(call_text("visit_stats_remove", Json { { "path", "C:\\DATA" } }),
        R"({"visits":[{"path":"C:\\Other","openCount":3,"lastOpenedAt":3,"isDir":false}]})");
    // Seeded in compact form: the indented text afterwards proves that the file was written
    // although nothing matched.
    qf::test::write_text(store(), R"({"visits":[]})");
    EXPECT_EQ(call_text("visit_stats_remove", Json { { "path", "C:\\none" } }), R"({"visits":[]})");
    EXPECT_EQ(qf::test::read_text(store()), "{\n  \"visits\": []\n}");
    // Gives the clear something to remove.
    record("C:\\a");
    EXPECT_EQ(call_text("visit_stats_clear"), R"({"visits":[]})");
    EXPECT_EQ(qf::test::read_text(store()), "{\n  \"visits\": []\n}");
}

TEST_F(VisitStats, DamagedFileFailsEveryCommandIncludingClear)
{
    // An empty file is an error, not an empty list. Even clear reads first, so it cannot be used
    // to get rid of a damaged file.
    qf::test::write_text(store(), "");
    std::string const expected
        = "ERR: Failed to parse visit-stats JSON: EOF while parsing a value at line 1 column 0";
    EXPECT_EQ(call_text("visit_stats_get"), expected);
    EXPECT_EQ(record("C:\\a"), expected);
    EXPECT_EQ(call_text("visit_stats_remove", Json { { "path", "C:\\a" } }), expected);
    EXPECT_EQ(call_text("visit_stats_clear"), expected);
    EXPECT_EQ(call_text("visit_stats_quick_access"), expected);
    EXPECT_EQ(qf::test::read_text(store()), "");
    // Column 54 is the brace closing the entry, the point where the absent field is noticed.
    qf::test::write_text(store(), R"({"visits":[{"path":"a","openCount":1,"lastOpenedAt":1}]})");
    EXPECT_EQ(call_text("visit_stats_get"),
        "ERR: Failed to parse visit-stats JSON: missing field `isDir` at line 1 column 54");
}

TEST(QuickAccess, RanksByCountAndFadingRecency)
{
    // The score is the open count plus a recency bonus. The samples fit a bonus of 10 that falls
    // evenly to 0 at 30 days: 15 days give 5 + 5 = 10, and 40 days give 20 + 0. A time in the
    // future gets 10 and no more. Equal scores are ordered by path, which is why the three ties
    // are listed out of order.
    std::vector<VisitItem> visits = {
        { "/today", 3, NOW, true }, // 13
        { "/fortnight", 5, NOW - 15 * DAY, true }, // 10
        { "/old", 20, NOW - 40 * DAY, true }, // 20
        { "/future", 1, NOW + DAY, true }, // 11: full bonus
        { "/tie/b", 2, NOW - 30 * DAY, true }, // 2
        { "/tie", 2, NOW - 30 * DAY, true }, // 2, a prefix comes first
        { "/tie/a", 2, NOW - 30 * DAY, true }, // 2
    };
    std::vector<std::string> order;
    for (auto const& item : qf::favorites::rank_quick_access(visits, NOW))
        order.push_back(item.path);
    EXPECT_EQ(order,
        (std::vector<std::string> { "/old", "/today", "/future", "/fortnight", "/tie", "/tie/a", "/tie/b" }));

    // All times are equal, so the count alone decides. Of 13 places the list keeps 12, and /m/0
    // with a count of 1 falls out.
    std::vector<VisitItem> many;
    for (std::uint64_t i = 0; i < 13; ++i)
        many.push_back({ "/m/" + std::to_string(i), i + 1, NOW, true });
    auto ranked = qf::favorites::rank_quick_access(many, NOW);
    ASSERT_EQ(ranked.size(), 12u);
    EXPECT_EQ(ranked.front().path, "/m/12");
    EXPECT_EQ(ranked.back().path, "/m/1");
}

} // namespace
