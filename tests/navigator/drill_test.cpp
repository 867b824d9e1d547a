/*
 * Tests the drill, which walks a folder level by level and returns one flat list, against real
 * trees on disk. A depth, a row limit and a budget of visited entries each bound the walk, and the
 * counters in the result tell which of them cut it short. Rows become full entries through
 * entries() with the host's path rules, and drill_list_text() turns a result into the JSON answer.
 * The last test holds drill rows and search hits to the same expectations.
 */
#include "fixture.h"
#include "navigator/drill.h"
#include "navigator/search.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using qf::test::nav_host;

using namespace qf::navigator;

class Drill : public qf::test::IsolatedTest { };

std::vector<std::string> rel_paths(DrillListResult const& r)
{
    std::vector<std::string> out;
    // Joins path and depth, as in "sub/b.txt@1", so one comparison covers both.
    for (auto const& e : r.entries(nav_host().rules))
        out.push_back(e.relative_path + "@" + std::to_string(e.depth));
    return out;
}

TEST_F(Drill, ListsFoldersToTheDepthAndFilesOneLevelBelow)
{
    auto dir = root() / "d";
    qf::test::write_text(dir / "a.txt", "a");
    qf::test::write_text(dir / "sub" / "b.txt", "b");
    qf::test::write_text(dir / "sub" / "deeper" / "c.txt", "c");
    qf::test::write_text(dir / "other" / "b.txt", "b2");
    qf::test::write_text(dir / ".hid" / "h.txt", "h");
    // A link back to a sibling folder: were it followed, b.txt would turn up a third time under
    // to-sub.
    qf::test::make_link("sub", dir / "to-sub");
    auto r = drill_list_worker(nav_host(), dir.string(), 1, false, std::nullopt);
    ASSERT_TRUE(r) << r.error().message;
    auto rels = rel_paths(*r);
    // Folders first; the two b.txt keep their walk order; deeper is neither listed nor entered.
    ASSERT_EQ(rels.size(), 6u);
    // Either order of the two folders is accepted.
    EXPECT_TRUE((rels[0] == "sub@0" && rels[1] == "other@0") || (rels[0] == "other@0" && rels[1] == "sub@0"));
    EXPECT_EQ(rels[2], "a.txt@0");
    EXPECT_TRUE(rels[3] == "other/b.txt@1" || rels[3] == "sub/b.txt@1");
    EXPECT_TRUE(rels[4] == "other/b.txt@1" || rels[4] == "sub/b.txt@1");
    // Files are ordered by name across depths, so this row of depth 0 comes after the two of depth
    // 1.
    EXPECT_EQ(rels[5], "to-sub@0");
    EXPECT_TRUE(r->entries(nav_host().rules)[5].entry.is_link);
    // A link to a folder is listed among the files and counted as one, which makes file_count 4:
    // a.txt, both b.txt and to-sub.
    EXPECT_EQ(r->entries(nav_host().rules)[5].entry.kind, "file");
    EXPECT_EQ(r->dir_count, 2u);
    EXPECT_EQ(r->source_dir_count, r->dir_count);
    EXPECT_EQ(r->file_count, 4u);
    EXPECT_FALSE(r->truncated);
    // The seven are sub, other, a.txt, to-sub, the two b.txt and deeper.
    EXPECT_EQ(r->visited, 7u); // deeper counts as visited, the hidden folder does not

    // The leading space is trimmed from the path. Depth 0 returns before anything is visited, but
    // the folder is still checked, as the missing one below shows.
    auto zero = drill_list_worker(nav_host(), " " + dir.string(), 0, false, std::nullopt);
    ASSERT_TRUE(zero);
    EXPECT_TRUE(zero->rows.empty());
    EXPECT_EQ(zero->path, dir.string());
    EXPECT_EQ(zero->visited, 0u);
    auto missing = (dir / "nope").string();
    EXPECT_EQ(drill_list_worker(nav_host(), missing, 0, false, std::nullopt).error().message,
        "Path is not a directory: " + missing);

    // A root spelled with a trailing separator gives the same relative paths.
    auto slashed = drill_list_worker(nav_host(), dir.string() + "/", 1, false, std::nullopt);
    ASSERT_TRUE(slashed);
    EXPECT_EQ(rel_paths(*slashed), rels);

    auto nine = drill_list_worker(nav_host(), dir.string(), 9, true, std::nullopt);
    ASSERT_TRUE(nine);
    // Four folders (sub, deeper, other, .hid) and six files, the link among them.
    EXPECT_EQ(nine->rows.size(), 10u); // everything, the hidden folder included
}

TEST_F(Drill, TheFolderOwnEntriesComeFirstThenEachLevelInTurn)
{
    auto dir = root() / "tree";
    for (int i = 0; i < 3; ++i)
        qf::test::write_text(dir / ("own" + std::to_string(i) + ".txt"), "");
    for (int d = 0; d < 5; ++d)
        for (int i = 0; i < 30; ++i)
            qf::test::write_text(dir / ("sub" + std::to_string(d)) / "deep" / ("f" + std::to_string(i)), "");
    // Going depth first, the limit of 30 would be used up inside the first sub folder and most of
    // the folder's own entries would be lost. Level by level, 8 and 5 rows leave 30 - 13 = 17 for
    // the files.
    auto r = drill_list_worker(nav_host(), dir.string(), 3, false, 30);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_TRUE(r->limit_reached);
    std::map<unsigned, int> per_level;
    std::set<std::string> own;
    for (auto const& e : r->entries(nav_host().rules)) {
        ++per_level[e.depth];
        if (e.depth == 0)
            own.insert(e.relative_path);
    }
    // All 8 entries of the folder, the 5 "deep" folders of the level below, then 17 files of the third.
    EXPECT_EQ(per_level, (std::map<unsigned, int> { { 0, 8 }, { 1, 5 }, { 2, 17 } }));
    EXPECT_TRUE(own.contains("own0.txt") && own.contains("own2.txt") && own.contains("sub4"));
    for (auto const& e : r->entries(nav_host().rules)) {
        if (e.depth != 2)
            continue;
        // "sub" and one digit take four characters, so "/deep/f" has to start at index 4. Which
        // sub folders supply the 17 files is left open.
        EXPECT_TRUE(e.relative_path.starts_with("sub") && e.relative_path.find("/deep/f") == 4)
            << e.relative_path;
    }
}

TEST_F(Drill, LimitsAndBudget)
{
    // The pair is the row limit and the visit budget. No limit, or 0, means 2000 rows, and larger
    // requests are capped at 20000. The budget is twice the limit but at least 20000: 15000 gives
    // 30000, while 10 would give 20 and is raised.
    EXPECT_EQ(drill_limits(std::nullopt), std::make_pair(std::uint64_t { 2000 }, std::uint64_t { 20000 }));
    EXPECT_EQ(drill_limits(0), std::make_pair(std::uint64_t { 2000 }, std::uint64_t { 20000 }));
    EXPECT_EQ(drill_limits(50000), std::make_pair(std::uint64_t { 20000 }, std::uint64_t { 40000 }));
    EXPECT_EQ(drill_limits(10), std::make_pair(std::uint64_t { 10 }, std::uint64_t { 20000 }));
    EXPECT_EQ(drill_limits(15000), std::make_pair(std::uint64_t { 15000 }, std::uint64_t { 30000 }));

    auto dir = root() / "d";
    for (int i = 0; i < 10; ++i)
        qf::test::write_text(dir / ("f" + std::to_string(i)), "");
    // Ten files against a limit of ten: reaching the limit already reports truncation, although no
    // file is missing from the rows.
    auto exact = drill_list_worker(nav_host(), dir.string(), 1, false, 10);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->rows.size(), 10u);
    EXPECT_TRUE(exact->truncated);
    EXPECT_TRUE(exact->limit_reached);

    // Many folders at the deepest level: visited but not listed, so the budget stops the walk.
    auto wide = root() / "wide";
    for (int i = 0; i < 20001; ++i)
        std::filesystem::create_directories(wide / "level" / std::to_string(i));
    auto budget = drill_list_worker(nav_host(), wide.string(), 1, false, std::nullopt);
    ASSERT_TRUE(budget);
    EXPECT_TRUE(budget->truncated);
    EXPECT_FALSE(budget->limit_reached);
    // "level" is the first visit and its subfolders are the rest. The walk stops on the visit that
    // passes the budget of 20000, so that one is counted and the last subfolder is never reached.
    EXPECT_EQ(budget->visited, 20001u);
    EXPECT_EQ(budget->rows.size(), 1u);
}

} // namespace

// Drill rows and search hits carry what the folder listing says of an entry: the mark of a shown hidden entry
// (last of its keys) and what a link's target is, or why it cannot be reached (right after the target).
TEST_F(Drill, RowsAndSearchHitsMarkHiddenEntriesAndDescribeLinkTargets)
{
    auto tree = qf::test::make_navigator_tree(root() / "tree");
    struct Expected {
        std::string name;
        bool hidden;
        std::optional<std::string> kind;
        std::optional<std::uint64_t> size;
        std::optional<std::string> error;
    };
    Expected const cases[] = {
        { ".dotfile", true, {}, {}, {} },
        { "listed.txt", true, {}, {}, {} },
        { ".secret", true, {}, {}, {} },
        { "match.txt", false, {}, {}, {} }, // inside a hidden folder, but not hidden by its own name
        { "b.txt", false, {}, {}, {} },
        { "to-file", false, "file", 2u, {} },
        { "to-docs", false, "dir", {}, {} },
        { "dangling", false, {}, {}, "LINK_TARGET_MISSING" },
    };
    auto drilled = drill_list_worker(nav_host(), tree.string(), 2, true, std::nullopt);
    ASSERT_TRUE(drilled) << drilled.error().message;
    std::map<std::string, NavEntry> rows;
    // Keying by name works because each expected name occurs once in the tree. The entries are
    // copied, so they outlive the move of the result further down.
    for (auto& e : drilled->entries(nav_host().rules))
        rows[e.entry.name] = e.entry;
    std::map<std::string, NavEntry> hits;
    for (auto const& c : cases) {
        // A query also matches parts of names, so the hits are filtered to the exact name.
        auto found = search_walk(nav_host(), tree.string(), c.name, true);
        ASSERT_TRUE(found) << found.error().message;
        for (auto& e : found->entries)
            if (e.name == c.name)
                hits[c.name] = e;
    }
    for (auto const* source : { &rows, &hits }) {
        for (auto const& c : cases) {
            // Stops here on a missing name, before at() would throw.
            ASSERT_TRUE(source->count(c.name)) << c.name;
            auto const& e = source->at(c.name);
            EXPECT_EQ(e.hidden, c.hidden) << c.name;
            EXPECT_EQ(e.link_target_kind, c.kind) << c.name;
            EXPECT_EQ(e.link_target_size, c.size) << c.name;
            EXPECT_EQ(e.link_target_error, c.error) << c.name;
        }
    }
    // Not shown, not marked.
    auto unshown = drill_list_worker(nav_host(), tree.string(), 2, false, std::nullopt);
    ASSERT_TRUE(unshown);
    for (auto& e : unshown->entries(nav_host().rules))
        EXPECT_FALSE(e.entry.hidden) << e.entry.name;
    auto unshown_hits = search_walk(nav_host(), tree.string(), "txt", false);
    ASSERT_TRUE(unshown_hits);
    for (auto const& e : unshown_hits->entries)
        EXPECT_FALSE(e.hidden) << e.name;

    // The drill's answer: the target's description after the target, the mark after every other key.
    auto bytes = drill_list_text(nav_host().rules, std::move(*drilled));
    std::string text(bytes.begin(), bytes.end());
    // "size":0 belongs to the link itself and stands apart from linkTargetSize.
    EXPECT_NE(text.find(R"("linkTarget":")" + (tree / "b.txt").string()
                  + R"(","linkTargetKind":"file","linkTargetSize":2,"size":0,)"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("linkTargetError":"LINK_TARGET_MISSING","size":0,)"), std::string::npos);
    // The closing brace in the pattern proves that "hidden" is the last key.
    EXPECT_NE(text.find(R"(,"relativePath":"listed.txt","depth":0,"hidden":true})"), std::string::npos)
        << text;
    auto plain = text.find(R"({"name":"b.txt")");
    ASSERT_NE(plain, std::string::npos);
    // A row has no nested objects, so the first closing brace ends it; the key is left out, not
    // written as false.
    EXPECT_EQ(text.substr(plain, text.find('}', plain) - plain).find("hidden"), std::string::npos);
}
