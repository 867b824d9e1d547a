/*
 * Checks how excluded folders are normalised, matched against search hits and read from a stored
 * setting, and how search options are parsed. The host's path rules are passed in with each call,
 * so a DiscoveryBlacklist keeps just the resulting list. The filter tests need no such object:
 * they hand raw paths to filter_hits_by_blacklist, and two helpers turn path strings into hits and
 * back for the comparison.
 */
#include "common/json_full.h"
#include "discovery/blacklist.h"
#include "discovery/discovery.h"
#include "fake_host.h"

#include <gtest/gtest.h>

namespace {

using namespace qf::discovery;
using qf::test::host_rules;

TEST(Blacklist, NormalisesAndDropsDuplicates)
{
    DiscoveryBlacklist list;
    // Outer spaces and trailing separators go first, so three spellings of C:\Data count as one
    // and the first stays. A path made of separators alone and an empty one reduce to nothing and
    // are dropped.
    EXPECT_EQ(list.set(host_rules(), { "  C:\\Data\\  ", "c:/data", "C:\\DATA", "\\\\//", "/srv/x/", "" }),
        (std::vector<std::string> { "C:\\Data", "/srv/x" }));
    EXPECT_EQ(list.current(), (std::vector<std::string> { "C:\\Data", "/srv/x" }));
    // A drive root loses its separator too, so the filter has to read C: as the whole drive.
    EXPECT_EQ(list.set(host_rules(), { "C:\\" }), (std::vector<std::string> { "C:" }));
    EXPECT_TRUE(list.set(host_rules(), {}).empty());
    EXPECT_TRUE(list.current().empty());

    // A long list, each path twice in another case: one pass keeps the first spelling of each.
    std::vector<std::string> many, expected;
    for (int i = 0; i < 20000; ++i) {
        many.push_back("/Data/Folder" + std::to_string(i));
        many.push_back("/data/folder" + std::to_string(i) + "/");
        expected.push_back("/Data/Folder" + std::to_string(i));
    }
    EXPECT_EQ(list.set(host_rules(), many), expected);
    EXPECT_TRUE(list.set(host_rules(), {}).empty());
}

std::vector<DiscoveryHit> hits(std::vector<std::string> const& paths)
{
    std::vector<DiscoveryHit> out;
    for (auto const& p : paths)
        out.push_back({ "n", p, false });
    return out;
}

std::vector<std::string> paths(std::vector<DiscoveryHit> const& list)
{
    std::vector<std::string> out;
    for (auto const& h : list)
        out.push_back(h.path);
    return out;
}

TEST(Blacklist, FiltersHitsInsideExcludedFolders)
{
    // A match must end at a separator or at the end of the path, so C:/Database and C:/Dat stay.
    auto kept = filter_hits_by_blacklist(host_rules(),
        hits({ "C:/Data", "C:/data/a.txt", "C:/Database/c.txt", "C:/Data/Sub/b.txt", "C:/Dat", "D:/x" }),
        { "C:\\Data" });
    EXPECT_EQ(paths(kept), (std::vector<std::string> { "C:/Database/c.txt", "C:/Dat", "D:/x" }));
    EXPECT_EQ(paths(filter_hits_by_blacklist(host_rules(), hits({ "C:/a", "D:/b" }), { "C:" })),
        (std::vector<std::string> { "D:/b" }));
    EXPECT_EQ(paths(filter_hits_by_blacklist(host_rules(), hits({ "/srv/x/y", "/srv/xy" }), { "/srv/x" })),
        (std::vector<std::string> { "/srv/xy" }));
    // Letters outside ASCII compare exactly.
    EXPECT_EQ(
        filter_hits_by_blacklist(host_rules(), hits({ "C:/\xC3\xA4/f" }), { "C:\\\xC3\x84" }).size(), 1u);
}

TEST(Blacklist, LoadsTheStringsOfTheSetting)
{
    DiscoveryBlacklist list;
    list.load_from(host_rules(), qf::parse_json(R"(["/a", 5, "/b", null])"));
    EXPECT_EQ(list.current(), (std::vector<std::string> { "/a", "/b" }));
    list.load_from(host_rules(), std::nullopt); // settings unreadable: unchanged
    EXPECT_EQ(list.current().size(), 2u);
    // A readable value that is no array empties the list, whereas an unreadable one leaves it
    // alone.
    list.load_from(host_rules(), qf::Json("/a"));
    EXPECT_TRUE(list.current().empty());
}

TEST(SearchOptions, LimitAndOffset)
{
    auto parse = [](char const* text) { return parse_search_options(*qf::parse_json(text)); };
    EXPECT_EQ(parse("{}")->limit, 100u);
    // Out-of-range limits are pulled into 1 to 1000: 0 becomes 1 and 5000 becomes 1000.
    EXPECT_EQ(parse(R"({"limit":0})")->limit, 1u);
    EXPECT_EQ(parse(R"({"limit":5000})")->limit, 1000u);
    auto both = parse(R"({"limit":null,"offset":20,"other":"x"})");
    EXPECT_EQ(both->limit, 100u);
    EXPECT_EQ(both->offset, 20u);
    // A null limit means the default, but a null offset is refused.
    EXPECT_FALSE(parse(R"({"offset":null})"));
    EXPECT_FALSE(parse(R"({"limit":-1})"));
    EXPECT_FALSE(parse(R"({"offset":1.5})"));
    EXPECT_FALSE(parse("[]"));
}

} // namespace
