/*
 * Checks the rules for names and paths in two ways: on literal strings, then on real files,
 * folders and links in the private folder that the fixture makes for each test. The disk tests
 * build their state step by step, since a name counts as taken only after an earlier line has
 * created it, so their lines cannot be reordered freely. The last test reaches the rules through
 * the command table, where a refusal arrives as error text rather than as a Result.
 */
#include "common/text.h"
#include "file_ops/paths.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace qf::file_ops;
using qf::Json;

TEST(Names, ValidationRules)
{
    struct Case {
        std::string name;
        std::string expected; // the clean name, or the message
    };
    // Trimming serves the checks but never changes an accepted name: " con " is refused as
    // reserved, while "  spaced  " comes back with its blanks. A no-break space counts as a blank
    // too, so a name of nothing else is empty. For reserved names the part before the first dot
    // decides, as in "nul.tar.gz". The NUL case passes its length, 3 + 1 + 4 = 8, because a plain
    // literal would end at the NUL and test "nul" instead.
    Case const cases[] = {
        // A name is kept byte for byte: here a blank or a dot at either end is part of it.
        { "a.txt. .", "a.txt. ." },
        { "  spaced  ", "  spaced  " },
        { "c ", "c " },
        { "...", "Name is not allowed" },
        { ". .", "Name is not allowed" },
        { "..", "Name is not allowed" },
        { "   ", "Name must not be empty" },
        { "", "Name must not be empty" },
        { "aux", "Name is reserved by Windows" },
        { "Com3.log", "Name is reserved by Windows" },
        { "LPT9", "Name is reserved by Windows" },
        { "nul.tar.gz", "Name is reserved by Windows" },
        { "COM10", "COM10" },
        { "com0", "com0" },
        { "console", "console" },
        { "a:b", "Name contains invalid characters" },
        { "why?", "Name contains invalid characters" },
        { "tab\there", "tab\there" },
        { std::string("nul\0byte", 8), "Name contains invalid characters" },
        { "\xC2\xA0nbsp\xE3\x80\x80", "\xC2\xA0nbsp\xE3\x80\x80" },
        { "\xC2\xA0", "Name must not be empty" },
        { " con ", "Name is reserved by Windows" },
    };
    for (auto const& c : cases) {
        auto result = validate_file_name(c.name);
        EXPECT_EQ(result ? *result : result.error().message, c.expected) << c.name;
    }
}

TEST(Names, PathGuardRefusesEmptyUrisAndNul)
{
    EXPECT_EQ(ensure_native_path("  ").error().message, "Path must not be empty");
    EXPECT_EQ(ensure_native_path("zolt://x").error().message,
        "navigator_list rejects zolt:// paths; Kernel browse uses native OS paths only");
    // The blanks around the address are gone from the message, so the scheme is looked for in the
    // trimmed text.
    EXPECT_EQ(ensure_native_path(" http://a ").error().message,
        "navigator_list rejects URI scheme paths for Kernel browse: http://a");
    // One letter before "://" reads as a drive, not as a URI scheme.
    EXPECT_TRUE(ensure_native_path("C://Windows"));
    // The system call would see only "/tmp/a" and act on another file.
    EXPECT_FALSE(ensure_native_path(std::string("/tmp/a\0/b", 9)));
}

TEST(Names, SamePathAndInsideAreByComponents)
{
    EXPECT_TRUE(same_path("/a//b/./", "/a/b"));
    // ".." is not folded away: if b were a link, its parent could be a folder other than /a.
    EXPECT_FALSE(same_path("/a/b/..", "/a"));
    EXPECT_FALSE(same_path("/a/B", "/a/b"));
    // Paths with a drive letter ignore case and accept either separator, even on a POSIX host.
    EXPECT_TRUE(same_path("C:\\x", "c:/x"));
    EXPECT_FALSE(same_path("/a\\b", "/a/b")); // "\" is part of a POSIX name
    EXPECT_TRUE(is_path_inside("/a/b", "/a/b/c"));
    EXPECT_TRUE(is_path_inside("/a/b", "/a/b"));
    // A plain prefix test would wrongly accept this pair; the match must end at a component
    // boundary.
    EXPECT_FALSE(is_path_inside("/a/b", "/a/bc"));
    EXPECT_EQ(qf::test::host_rules().normalize_path("  /a/b//"), "/a/b");
    EXPECT_EQ(
        qf::test::host_rules().normalize_path("/a/b "), "/a/b "); // a trailing blank belongs to the name
    EXPECT_EQ(qf::test::host_rules().normalize_path("/"), "/");
    EXPECT_EQ(qf::test::host_rules().normalize_path("c:/Users/"), "c:\\Users");
    EXPECT_EQ(final_name("/a/b/"), "b");
    EXPECT_EQ(final_name("/a/.."), std::nullopt);
    EXPECT_EQ(parent_path("/a"), "/");
    EXPECT_EQ(parent_path("/"), std::nullopt);
}

// A name adds one level, ".." takes one away, and "." or an empty component changes nothing. The
// walk gives up as soon as the depth falls below zero: "a/../../b" goes 1, 0, -1 and has no
// result, although its last name would bring it back to 0. With a start of 1, "../x" goes 0, 1 and
// is fine.
TEST(Names, DepthWalkEndsBelowOrStopsWhereDotDotClimbsAboveTheStart)
{
    struct Case {
        char const* relative;
        long start;
        std::optional<long> depth;
    } const cases[] = {
        { "a/b", 0, 2 }, { "a/./b//", 0, 2 }, { "", 0, 0 }, { ".", 0, 0 }, { "a/..", 0, 0 },
        { "..", 0, std::nullopt }, { "a/../../b", 0, std::nullopt }, // climbs out before it comes back
        { "../x", 1, 1 }, { "../../x", 1, std::nullopt }, { "...", 0, 1 }, // a name, not a step up
    };
    for (auto const& c : cases)
        EXPECT_EQ(find_depth_after_walk(c.relative, c.start), c.depth) << c.relative << " from " << c.start;
}

class NamesOnDisk : public qf::test::FileOpsTest { };

TEST_F(NamesOnDisk, CopyNamesSkipTakenOnesIncludingDanglingLinks)
{
    file("report.txt");
    EXPECT_EQ(next_copy_name(at(""), "report.txt"), at("report - Copy.txt"));
    file("report - Copy.txt");
    EXPECT_EQ(next_copy_name(at(""), "report.txt"), at("report - Copy (2).txt"));
    file(".env");
    // A leading dot starts the name rather than an extension, so the mark goes at the end.
    EXPECT_EQ(next_copy_name(at(""), ".env"), at(".env - Copy"));
    file("archive.tar.gz");
    EXPECT_EQ(next_copy_name(at(""), "archive.tar.gz"), at("archive.tar - Copy.gz"));
    // A check that follows links would call this name free, yet the link still occupies it.
    std::filesystem::create_symlink(at("nowhere"), at("Makefile"));
    EXPECT_EQ(next_copy_name(at(""), "Makefile"), at("Makefile - Copy"));
}

// Names of the longest length: every made name fits and can be created, the extension kept and the stem
// cut between characters.
TEST_F(NamesOnDisk, CopyAndNumberedNamesOfTheLongestNamesFit)
{
    std::string wide;
    // With ".txt" this makes 253 bytes. The mark " - Copy.txt" takes 11 of the 255 allowed,
    // leaving 244: room for 81 whole characters (243 bytes), where a cut at byte 244 would split
    // one.
    for (int i = 0; i < 83; ++i)
        wide += "\xE6\x96\x87"; // 249 bytes
    for (auto const& stem : { std::string(250, 'n'), wide }) {
        auto name = stem + ".txt";
        SCOPED_TRACE(name.size());
        file(name);
        for (auto const& mark : { " - Copy.txt", " - Copy (2).txt", " - Copy (3).txt" }) {
            auto made = next_copy_name(at(""), name);
            auto made_name = final_name(made).value();
            EXPECT_TRUE(made_name.ends_with(mark)) << made_name;
            EXPECT_LE(made_name.size(), 255u);
            EXPECT_TRUE(qf::is_valid_utf8(made_name));
            EXPECT_TRUE(
                stem.starts_with(made_name.substr(0, made_name.size() - std::string_view(mark).size())));
            // Creating it also makes the name taken, which is what moves the next round on to the
            // following mark.
            file(made_name); // the file system takes it
        }
        // Without an extension the number goes at the very end. Even the 250-byte stem needs no
        // cut here: 250 + 4 = 254.
        folder(stem);
        for (auto const& mark : { " (2)", " (3)" }) {
            auto made_name = final_name(next_numbered_name(at(""), stem)).value();
            EXPECT_TRUE(made_name.ends_with(mark)) << made_name;
            EXPECT_LE(made_name.size(), 255u);
            folder(made_name);
        }
    }
}

TEST_F(NamesOnDisk, VolumeRootsAreRefusedAlsoThroughDotDotAndLinks)
{
    // The rule returns success for a path that may be touched, so the lambda turns it round: true
    // means refused.
    auto refused = [](std::string const& path) { return !refuse_volume_root(qf::test::host_rules(), path); };
    EXPECT_TRUE(refused("/"));
    EXPECT_TRUE(refused("relative"));
    EXPECT_TRUE(refused("/home/.."));
    EXPECT_TRUE(refused("/tmp/../."));
    std::filesystem::create_symlink("/", at("up"));
    // The extra "/." steps through the link and lands on "/" itself.
    EXPECT_TRUE(refused(at("up/.")));
    EXPECT_FALSE(refused(at("up"))); // the link itself is an ordinary entry
    EXPECT_TRUE(refused("/proc")); // a mount point is the root of its volume
    folder("sub");
    EXPECT_FALSE(refused(at("sub")));
    // The message quotes the path as the caller gave it, not the root it resolves to.
    EXPECT_EQ(refuse_volume_root(qf::test::host_rules(), "/home/..").error().message,
        "Refusing destructive op on a volume root: /home/..");
}

TEST_F(NamesOnDisk, LookBeforeYouActCommands)
{
    file("a.txt");
    folder("d");
    std::filesystem::create_symlink(at("gone"), at("dangling"));
    EXPECT_EQ(call("file_ops_name_exists", { { "destDir", at("") }, { "name", "a.txt" } }), true);
    // A blank or a dot at the end names another entry: "a.txt " is free beside "a.txt".
    EXPECT_EQ(call("file_ops_name_exists", { { "destDir", at("") }, { "name", " a.txt. " } }), false);
    EXPECT_EQ(call("file_ops_name_conflict_info",
                  { { "destDir", at("") }, { "name", "a.txt " }, { "source", at("a.txt") } })["exists"],
        false);
    EXPECT_EQ(call_error("file_ops_name_exists", { { "destDir", at("a.txt") }, { "name", "x" } }),
        "Path is not a directory: " + at("a.txt"));
    EXPECT_EQ(call_error("file_ops_name_exists", { { "destDir", at("") }, { "name", "aux" } }),
        "Name is reserved by Windows");
    // The source is given so that kinds can be compared: a file meeting a folder is a type
    // mismatch.
    EXPECT_EQ(call("file_ops_name_conflict_info",
                  { { "destDir", at("") }, { "name", "d" }, { "source", at("a.txt") } }),
        (Json { { "exists", true }, { "typeMismatch", true } }));
    EXPECT_EQ(call("file_ops_name_conflict_info",
                  { { "destDir", at("") }, { "name", "dangling" }, { "source", at("a.txt") } })["exists"],
        true);
    ::truncate(at("a.txt").c_str(), 7);
    // Answers keep the order of the paths asked for, so a missing entry yields null in its place
    // instead of shifting the later ones. A folder reports size 0.
    auto prints = call("file_ops_fingerprints", { { "paths", { at("a.txt"), at("missing"), at("d") } } });
    EXPECT_EQ(prints[0]["size"], 7);
    // The bound tells milliseconds from seconds: a present-day time in seconds has only ten digits
    // and would fail.
    EXPECT_GT(prints[0]["modifiedMs"].get<std::uint64_t>(), 1'600'000'000'000ull);
    EXPECT_TRUE(prints[1].is_null());
    EXPECT_EQ(prints[2]["size"], 0);
}
