/*
 * Checks the search from query text to results found on disk. Parsing splits a query into terms
 * and filters, matching applies them to one entry, and the walk does both over a real folder tree
 * while keeping to a hit limit and a visit limit. The parsing and matching tests pass a fixed NOW,
 * so words such as "today" give the same answer on each run. The walk tests build their files
 * below the fixture's root().
 */
#include "fixture.h"
#include "navigator/search.h"
#include "navigator/unicode_text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace {

using qf::test::nav_host;

using namespace qf::navigator;

constexpr std::int64_t DAY = 86400000;
// Five seconds past midnight in milliseconds, so rounding down to the start of the day gives
// exactly 19800 * DAY, the value the date cases expect for "today".
constexpr std::int64_t NOW = 19800 * DAY + 5000; // shortly after a UTC midnight

TEST(SearchQueryParsing, TokensBecomeTermsOrFilters)
{
    // A token becomes a filter only if its key is known and a value follows. Thus "ext:", ":foo"
    // and "C:foo" stay terms, while size:abc, kind:pipe and "ext:." have known keys with unusable
    // values and vanish from both lists. Values are normalised: .PDF becomes pdf, and folder and
    // .dir both become dir, which is stored once.
    auto q = parse_search_query(
        "re EXT:.PDF type:folder kind:.dir ext: :foo C:foo foo:bar size:abc kind:pipe ext:.", NOW);
    EXPECT_EQ(q.terms, (std::vector<std::string> { "re", "ext:", ":foo", "C:foo", "foo:bar" }));
    EXPECT_EQ(q.extensions, (std::vector<std::string> { "pdf" }));
    EXPECT_EQ(q.kinds, (std::vector<std::string> { "dir" }));
    EXPECT_TRUE(q.sizes.empty());
    EXPECT_TRUE(q.dates.empty());
}

TEST(SearchQueryParsing, SizeValues)
{
    struct Case {
        std::string token;
        std::optional<std::pair<CompareOp, std::uint64_t>> filter;
    };
    // Units are powers of 1024, so 1.5mb is 1.5 * 1024 * 1024 = 1572864. Fractions are rounded to
    // whole bytes: 0.0005kb is 0.512 bytes and becomes 1. Underscores and commas may group digits
    // and exponents are read, but hex, infinity, negative amounts and the unit tb are refused.
    std::vector<Case> const cases { { "size:>1.5mb", { { CompareOp::Greater, 1572864 } } },
        { "size:<=10_000", { { CompareOp::LessOrEqual, 10000 } } },
        { "size:2GB", { { CompareOp::Equal, 2147483648ull } } },
        { "size:1e3", { { CompareOp::Equal, 1000 } } }, { "size:0.0005kb", { { CompareOp::Equal, 1 } } },
        { "size:>=1,024", { { CompareOp::GreaterOrEqual, 1024 } } },
        { "size:-0", { { CompareOp::Equal, 0 } } }, { "size:1tb", std::nullopt }, { "size:-5", std::nullopt },
        { "size:b", std::nullopt }, { "size:inf", std::nullopt }, { "size:=>5", std::nullopt },
        { "size:0x10", std::nullopt } };
    for (auto const& c : cases) {
        auto q = parse_search_query(c.token, NOW);
        // A refused value must not come back as a search term, or the user would be looking for
        // files with "size:1tb" in their name.
        EXPECT_TRUE(q.terms.empty()) << c.token;
        if (!c.filter) {
            EXPECT_TRUE(q.sizes.empty()) << c.token;
            continue;
        }
        ASSERT_EQ(q.sizes.size(), 1u) << c.token;
        EXPECT_EQ(q.sizes[0], *c.filter) << c.token;
    }
}

TEST(SearchQueryParsing, DateValues)
{
    auto day = [](int y, unsigned m, unsigned d) { return days_from_civil(y, m, d) * DAY; };
    EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
    // A day past the end of its month runs on into the next: February 2023 has 28 days, so the
    // 30th is 2 March.
    EXPECT_EQ(days_from_civil(2023, 2, 30), days_from_civil(2023, 3, 2));
    struct Case {
        std::string token;
        std::optional<std::int64_t> start;
    };
    // The day may overflow (2024 is a leap year, so 30 February becomes 1 March), but a month
    // outside 1 to 12 is refused. So is anything other than exactly three parts, or a time after
    // the date.
    std::vector<Case> const cases { { "date:2024-02-30", day(2024, 3, 1) },
        { "date:+2024-1-5", day(2024, 1, 5) }, { "modified:2024-01-05", day(2024, 1, 5) },
        { "date:today", 19800 * DAY }, { "date:YESTERDAY", 19799 * DAY }, { "date:2024-13-01", std::nullopt },
        { "date:2024-00-10", std::nullopt }, { "date:24-1", std::nullopt },
        { "date:2024-01-05T10:00", std::nullopt }, { "date:2024-1-5-1", std::nullopt } };
    for (auto const& c : cases) {
        auto q = parse_search_query(c.token, NOW);
        EXPECT_TRUE(q.terms.empty()) << c.token;
        if (!c.start) {
            EXPECT_TRUE(q.dates.empty()) << c.token;
            continue;
        }
        ASSERT_EQ(q.dates.size(), 1u) << c.token;
        EXPECT_EQ(q.dates[0].second, *c.start) << c.token;
    }
}

TEST(SearchMatching, TermsWildcardsAndFilters)
{
    // Runs one query against one made-up entry. The lowered name is passed separately because
    // entry_matches takes it as its own argument, and a real walk is not needed.
    auto match = [](std::string const& query, std::string const& name, std::string kind = "file",
                     std::uint64_t size = 0, std::optional<std::uint64_t> modified = NOW) {
        NavEntry e;
        e.name = name;
        e.kind = std::move(kind);
        e.size = size;
        e.modified_ms = modified;
        return entry_matches(parse_search_query(query, NOW), e, unicode_lower(name));
    };
    EXPECT_TRUE(match("*.TXT", "notes.txt"));
    // A term with a wildcard has to cover the whole name, so a* fails on ba, while a plain term
    // may occur anywhere in it.
    EXPECT_FALSE(match("a*", "ba"));
    EXPECT_TRUE(match("a", "ba"));
    EXPECT_TRUE(match("re port", "report.doc"));
    // Each term must be found: support.doc contains port but not re.
    EXPECT_FALSE(match("re port", "support.doc"));
    EXPECT_TRUE(match("?rger*", "\xC3\x84rger.md")); // one character, not one byte
    EXPECT_TRUE(match("\xC3\x84RGER", "\xC3\xA4rger.md"));
    // Only case is mapped: an umlaut typed in capitals matches, one typed without its mark does not.
    std::string const greeting = "Gr\xC3\xBC\xC3\x9F"
                                 "e aus M\xC3\xBCnchen.md";
    EXPECT_TRUE(match("M\xC3\x9CNCHEN", greeting));
    EXPECT_TRUE(match("m\xC3\xBCnchen", greeting));
    EXPECT_FALSE(match("MUNCHEN", greeting));
    // Only the part after the last dot is the extension, so a.tar.gz has gz and not tar.gz. A
    // leading dot alone does not start one, which leaves .hidden without an extension.
    EXPECT_FALSE(match("ext:tar.gz", "a.tar.gz"));
    EXPECT_TRUE(match("ext:gz", "a.tar.GZ"));
    EXPECT_FALSE(match("ext:hidden", ".hidden"));
    // Folders fail an ext: filter even when their name ends in a matching suffix.
    EXPECT_FALSE(match("kind:dir ext:txt", "x.txt", "dir"));
    EXPECT_TRUE(match("size:0", "folder", "dir"));
    EXPECT_FALSE(match("size:>0", "empty.txt"));
    EXPECT_TRUE(match("size:>0", "full.txt", "file", 1));
    // "today" covers the day from its first millisecond, and one millisecond earlier already
    // belongs to yesterday.
    EXPECT_TRUE(match("date:today", "t", "file", 0, 19800 * DAY));
    EXPECT_FALSE(match("date:today", "t", "file", 0, 19800 * DAY - 1));
    // Greater than a day means after that whole day, not after its first moment, so the range
    // opens at 19800 * DAY.
    EXPECT_TRUE(match("date:>yesterday", "t", "file", 0, 19800 * DAY));
    EXPECT_FALSE(match("date:>yesterday", "t", "file", 0, 19800 * DAY - 1));
    // An entry without a modification time fails a date filter, even one that nearly any real date
    // would pass.
    EXPECT_FALSE(match("date:<2100-1-1", "old", "file", 0, std::nullopt));
    EXPECT_TRUE(wildcard_match(U"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", U"*a*a*a*a*a*a*a*a*b"));
    // With this many stars, a matcher that tries each split recursively would need a huge number
    // of steps before giving up on the missing b. The test would then seem to hang.
    EXPECT_FALSE(wildcard_match(U"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", U"*a*a*a*a*a*a*a*a*b"));
    EXPECT_TRUE(wildcard_match(U"", U"*"));
    EXPECT_FALSE(wildcard_match(U"", U"?"));
}

class InFolderSearch : public qf::test::IsolatedTest { };

std::vector<std::string> names_of(NavSearchResult const& r)
{
    std::vector<std::string> names;
    for (auto const& e : r.entries)
        names.push_back(e.name);
    // Sorted so that the comparisons don't depend on the order in which the file system lists
    // entries.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(InFolderSearch, WalksTheRealTree)
{
    auto tree = qf::test::make_navigator_tree(root() / "tree");
    auto txt = search_walk(nav_host(), tree.string(), " .txt ", false);
    ASSERT_TRUE(txt) << txt.error().message;
    EXPECT_EQ(txt->query, ".txt");
    EXPECT_EQ(txt->path, tree.string());
    // Hidden files and the contents of hidden folders are left out; links are never entered.
    EXPECT_EQ(names_of(*txt), (std::vector<std::string> { "a file.txt", "b.txt", "inner.txt", "notes.txt" }));
    EXPECT_FALSE(txt->truncated);
    // Each hit carries its full path, since the name alone would not tell where below the start
    // folder it was found.
    for (auto const& e : txt->entries)
        EXPECT_TRUE(e.path && e.path->starts_with(tree.string() + "/")) << e.name;

    auto hidden = search_walk(nav_host(), tree.string(), "match", true);
    ASSERT_TRUE(hidden);
    EXPECT_EQ(names_of(*hidden), (std::vector<std::string> { "match.txt" }));

    // Links count as files for kind: and report size 0 instead of the size of what they point to.
    auto links = search_walk(nav_host(), tree.string(), "kind:file to-", false);
    ASSERT_TRUE(links);
    ASSERT_EQ(links->entries.size(), 2u);
    for (auto const& e : links->entries) {
        EXPECT_TRUE(e.is_link);
        EXPECT_EQ(e.size, 0u);
        EXPECT_TRUE(e.link_target);
    }

    // A query of blanks finds nothing. It differs from a query whose filters were all dropped,
    // which matches everything.
    auto blank = search_walk(nav_host(), tree.string(), " \t ", false);
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->query, "");
    EXPECT_TRUE(blank->entries.empty());
    // The folder is checked even when the query is blank, and the message quotes the path as it
    // was given, blanks included.
    auto missing = " " + (tree / "nope").string() + " ";
    EXPECT_EQ(
        search_walk(nav_host(), missing, " ", false).error().message, "Path is not a directory: " + missing);
    EXPECT_EQ(search_walk(nav_host(), "zolt://x", "a", false).error().message,
        "navigator_list rejects zolt:// paths; Kernel browse uses native OS paths only");
}

TEST_F(InFolderSearch, StopsAtTheHitLimitAndTheVisitLimit)
{
    auto make = [](std::filesystem::path const& dir, size_t count, std::string const& stem) {
        std::filesystem::create_directories(dir);
        for (size_t i = 0; i < count; ++i) {
            int fd = ::open((dir / (stem + std::to_string(i))).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            ::close(fd);
        }
    };
    // Reaching the limit exactly already counts as truncated, although nothing was left out here.
    // One hit fewer is reported as complete.
    make(root() / "exact", SEARCH_HIT_LIMIT, "hit");
    make(root() / "under", SEARCH_HIT_LIMIT - 1, "hit");
    auto exact = search_walk(nav_host(), (root() / "exact").string(), "hit", false);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->entries.size(), SEARCH_HIT_LIMIT);
    EXPECT_TRUE(exact->truncated);
    auto under = search_walk(nav_host(), (root() / "under").string(), "hit", false);
    ASSERT_TRUE(under);
    EXPECT_EQ(under->entries.size(), SEARCH_HIT_LIMIT - 1);
    EXPECT_FALSE(under->truncated);
    // Dropped filters leave nothing to test, so every entry matches until the hit limit.
    auto anything = search_walk(nav_host(), (root() / "exact").string(), "size:abc kind:pipe ext:.", false);
    ASSERT_TRUE(anything);
    EXPECT_EQ(anything->entries.size(), SEARCH_HIT_LIMIT);
    EXPECT_TRUE(anything->truncated);

    // The visit limit counts entries looked at, not hits, so an empty result can still be marked
    // truncated.
    make(root() / "wide", SEARCH_VISIT_LIMIT + 10, "miss");
    auto wide = search_walk(nav_host(), (root() / "wide").string(), "nothing-matches", false);
    ASSERT_TRUE(wide);
    EXPECT_TRUE(wide->entries.empty());
    EXPECT_TRUE(wide->truncated);
}

TEST_F(InFolderSearch, UnreadableFolderDoesNotFailTheSearch)
{
    // Root may read a folder whatever its mode, so the test would show nothing without giving up
    // those rights. The first function prepares the tree, the second searches it.
    qf::test::run_unprivileged(
        [](std::filesystem::path const& dir) {
            qf::test::write_text(dir / "locked" / "x-inside.txt", "x");
            qf::test::write_text(dir / "open" / "x-seen.txt", "x");
            ::chmod((dir / "locked").c_str(), 0);
        },
        [](std::filesystem::path const& dir) {
            // The search still succeeds with the folder it could read, and x-inside.txt is simply
            // absent from the result.
            auto found = search_walk(nav_host(), dir.string(), "x-", false);
            ASSERT_TRUE(found) << found.error().message;
            ASSERT_EQ(found->entries.size(), 1u);
            EXPECT_EQ(found->entries[0].name, "x-seen.txt");
        });
}

} // namespace
