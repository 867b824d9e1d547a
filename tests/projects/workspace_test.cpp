/*
 * Checks how workspaces get their folder names and what is stored in them. Slugs are validated
 * directly, or derived from display names by creating real workspaces in temporary roots, where
 * taken names lead to numbering. The file tests compare the written files exactly, then plant good
 * and broken project.json files and contrast scanning, which passes over broken entries, with
 * opening, which reports the reason.
 */
#include "common/json_full.h"
#include "common/text.h"
#include "platform/platform_adapter.h"
#include "projects/workspace.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace fs = std::filesystem;
using namespace qf::projects;

namespace {

// The real host's path rules, which the projects functions take from their caller.
qf::platform::PathRules const& host_rules() { return qf::platform::platform_adapter(); }

} // namespace

namespace {

std::string rep(char c, size_t n) { return std::string(n, c); }

// Creates a real workspace and returns its slug, or "ERR: " and the message. Each successful call
// takes a name in the root, which affects later calls on the same root.
std::string created_slug(
    std::string const& root, std::string const& name, std::optional<std::string> slug = {})
{
    auto workspace = create_workspace(host_rules(), root, name, std::nullopt, slug, std::nullopt);
    return workspace ? workspace->project.slug : "ERR: " + workspace.error().message;
}

} // namespace

TEST(WorkspaceSlug, ValidationChecksInOrder)
{
    // Cases that break two rules show the order of the checks: 64 letters and "*" are too long as
    // well as invalid, and the length is reported. Reserved device names are refused in any case
    // and with an extension, but COM0 is not one of them. The literals with \x escapes are split
    // because the following "b" would be read as another hex digit.
    struct Case {
        std::string text;
        std::string expected;
    } const cases[] = {
        { "  demo  ", "demo" },
        { "   ", "PROJECT_SLUG_EMPTY" },
        { "..", "PROJECT_SLUG_INVALID" },
        { ".", "PROJECT_SLUG_INVALID" },
        { "a.", "PROJECT_SLUG_INVALID" },
        { "a/b", "PROJECT_SLUG_INVALID" },
        { "../x", "PROJECT_SLUG_INVALID" },
        { "a\\b", "PROJECT_SLUG_INVALID" },
        { std::string("a\0b", 3), "PROJECT_SLUG_INVALID" },
        { rep('a', 64) + "*", "PROJECT_SLUG_TOO_LONG" },
        { rep('a', 64), rep('a', 64) },
        { [] {
             // 64 of these take 128 bytes in UTF-8, so passing shows that the limit counts
             // characters and not bytes.
             std::string s;
             for (int i = 0; i < 64; ++i)
                 s += "é";
             return s;
         }(),
            "" },
        { "aux.txt", "PROJECT_SLUG_INVALID" },
        { "Nul", "PROJECT_SLUG_INVALID" },
        { "COM0", "COM0" },
        { "a\xC2\x85"
          "b",
            "PROJECT_SLUG_INVALID" },
        { "a\xC2\xA0"
          "b",
            "a\xC2\xA0"
            "b" },
    };
    for (auto const& c : cases) {
        auto result = validate_workspace_slug(c.text);
        auto shown = result ? *result : result.error().message;
        // An empty expectation stands for the input itself, trimmed.
        EXPECT_EQ(shown, c.expected.empty() ? qf::trim(c.text) : c.expected) << c.text;
    }
}

TEST(WorkspaceSlug, DerivedFromTheDisplayName)
{
    // Forbidden characters become one underscore per run, which also merges with an underscore
    // beside it; at the start it is dropped. If nothing usable is left, the slug is "project". The
    // last case is 65 characters long: the cut to 64 leaves 59 letters and five blanks, and the
    // blanks are then trimmed.
    struct Case {
        std::string name;
        std::string slug;
    } const cases[] = {
        { "My Project", "My Project" },
        { "a/b", "a_b" },
        { "a//b", "a_b" },
        { "a_/b", "a_b" },
        { "/abc", "abc" },
        { "a: b", "a_ b" },
        { "abc.", "abc" },
        { "...", "project" },
        { "***", "project" },
        { "CON", "CON_" },
        { "LPT0", "LPT0" },
        { "COM10", "COM10" },
        { "../../etc", ".._.._etc" },
        { rep('x', 70), rep('x', 64) },
        { rep('y', 59) + "     z", rep('y', 59) },
    };
    // Each case gets a fresh root. In a shared one, the second name that gives "a_b" would come
    // out as "a_b-1".
    for (auto const& c : cases)
        EXPECT_EQ(created_slug(qf::test::make_temp_dir("root").string(), c.name), c.slug) << c.name;
}

TEST(WorkspaceSlug, TakenNamesGetNumberedAndGivenSlugsDoNot)
{
    auto root = qf::test::make_temp_dir("root").string();
    EXPECT_EQ(created_slug(root, "x"), "x");
    EXPECT_EQ(created_slug(root, "x"), "x-1");
    qf::test::write_text(fs::path(root) / "x-2", "a file takes the name too");
    EXPECT_EQ(created_slug(root, "x"), "x-3");
    // An explicit slug is trimmed to "x", which is taken. It is refused instead of numbered,
    // because the caller asked for exactly that name.
    EXPECT_EQ(created_slug(root, "other", "  x  "), "ERR: PROJECT_WORKSPACE_EXISTS");
    EXPECT_EQ(created_slug(root, "given", "  "), "given") << "a blank slug counts as none";
    EXPECT_EQ(created_slug(root, "  "), "ERR: PROJECT_DISPLAY_NAME_EMPTY");

    auto base = rep('b', 64);
    fs::create_directory(fs::path(root) / base);
    // The numbered slug must also fit into 64 characters, so "-1" leaves 62 for the base.
    EXPECT_EQ(created_slug(root, base), rep('b', 62) + "-1");
    // Together with the "-1" just created, these folders use up the one-digit numbers. "-10" needs
    // three characters, so the base shrinks to 61.
    for (int n = 2; n <= 9; ++n)
        fs::create_directory(fs::path(root) / (rep('b', 62) + "-" + std::to_string(n)));
    EXPECT_EQ(created_slug(root, base), rep('b', 61) + "-10");
}

TEST(WorkspaceSlug, RacingCreationsNeverShareASlug)
{
    auto root = qf::test::make_temp_dir("root").string();
    // Sized before the threads start, so each thread writes only its own element and the vector
    // never reallocates under them.
    std::vector<std::string> slugs(8);
    std::vector<std::jthread> threads;
    for (size_t i = 0; i < slugs.size(); ++i)
        threads.emplace_back([&, i] { slugs[i] = created_slug(root, "Race"); });
    // Destroying a jthread joins it, so every creation has ended before the slugs are read.
    threads.clear();
    std::set<std::string> distinct(slugs.begin(), slugs.end());
    EXPECT_EQ(distinct.size(), slugs.size());
    // One creation must win the plain name. The others have to move on to a number.
    EXPECT_EQ(distinct.count("Race"), 1u);
}

TEST(WorkspaceFiles, CreationWritesTheFourEntriesExactly)
{
    // Neither "nested" nor the root inside it exists yet, so creation has to make the parents too.
    auto root = qf::test::make_temp_dir("root") / "nested" / "root";
    auto workspace = create_workspace(
        host_rules(), root.string(), "  Demo  ", std::string("  about  "), std::nullopt, std::string("wg-1"));
    ASSERT_TRUE(workspace);
    auto folder = root / "Demo";
    EXPECT_EQ(workspace->path, folder.string());
    auto const& meta = workspace->project;
    EXPECT_EQ(meta.created_at, meta.updated_at);
    // Pins the order of the fields, the indent and the final newline. The two times are taken from
    // the returned workspace, since the clock cannot be predicted.
    EXPECT_EQ(qf::test::read_text(folder / "project.json"),
        "{\n  \"schemaVersion\": 1,\n  \"slug\": \"Demo\",\n  \"displayName\": \"Demo\",\n  \"description\": "
        "\"about\",\n"
        "  \"boundWorkGroupId\": \"wg-1\",\n  \"createdAt\": "
            + std::to_string(meta.created_at) + ",\n  \"updatedAt\": " + std::to_string(meta.updated_at)
            + "\n}\n");
    EXPECT_EQ(qf::test::read_text(folder / "tasks.json"), "{\n  \"tasks\": [],\n  \"version\": 1\n}\n");
    EXPECT_EQ(fs::file_size(folder / "CONTEXT.md"), 0u);
    EXPECT_TRUE(fs::is_directory(folder / "members"));
    // Position 1 is just behind the opening brace, so "project" must be the first key and must
    // itself begin with the schema version.
    EXPECT_EQ(qf::dump_compact(workspace_json(*workspace)).find("\"project\":{\"schemaVersion\":1,"), 1u);

    // Without a work group the key is left out of the file altogether.
    auto unbound
        = create_workspace(host_rules(), root.string(), "Plain", std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(
        qf::test::read_text(root / "Plain" / "project.json").find("boundWorkGroupId"), std::string::npos);
}

TEST(WorkspaceFiles, OpeningAndScanningTrustTheFolderName)
{
    auto root = qf::test::make_temp_dir("root");
    auto write = [&](std::string const& folder, std::string const& json) {
        qf::test::write_text(root / folder / "project.json", json);
    };
    // Builds a valid document with room for an additional field, which must bring its own comma.
    auto meta = [](char const* slug, char const* name, char const* extra = "") {
        return std::string(R"({"schemaVersion":1,"slug":")") + slug + R"(","displayName":")" + name
            + R"(","description":"",)" + extra + R"("createdAt":1,"updatedAt":2})";
    };
    write("b", meta("b", "alpha"));
    // The stored slug "zzz" disagrees with the folder "a", and the null work group has to read as
    // no work group.
    write("a", meta("zzz", "Alpha", R"("boundWorkGroupId":null,)"));
    write("nodesc", R"({"schemaVersion":1,"slug":"x","displayName":"x","createdAt":1,"updatedAt":2})");
    write("dup",
        R"({"schemaVersion":1,"slug":"x","slug":"y","displayName":"x","description":"","createdAt":1,"updatedAt":2})");
    // Replaces the 13 characters of "createdAt":1, quotes included, by a negative time, which an
    // unsigned field cannot hold.
    write("neg", meta("n", "n").replace(meta("n", "n").find("\"createdAt\":1"), 13, "\"createdAt\":-1"));
    fs::create_directories(root / "empty");
    qf::test::write_text(root / "file", "not a folder");

    auto scanned = scan_projects_root(host_rules(), root.string());
    ASSERT_TRUE(scanned);
    // Of the seven entries in the root only "a" and "b" can be read. The others are skipped
    // without making the scan fail.
    ASSERT_EQ(scanned->size(), 2u);
    EXPECT_EQ((*scanned)[0].project.slug, "a") << "listed under the folder name";
    EXPECT_FALSE((*scanned)[0].project.bound_work_group_id);
    EXPECT_EQ((*scanned)[1].project.slug, "b");

    // Gives the slug or the error message as one string, so both outcomes compare alike.
    auto open = [&](char const* slug) {
        auto opened = open_workspace(host_rules(), root.string(), slug);
        return opened ? opened->project.slug : opened.error().message;
    };
    EXPECT_EQ(open(" a "), "a");
    // A folder without project.json is no workspace, and gets the same answer as a plain file or a
    // missing name.
    EXPECT_EQ(open("empty"), "PROJECT_WORKSPACE_NOT_FOUND");
    EXPECT_EQ(open("file"), "PROJECT_WORKSPACE_NOT_FOUND");
    EXPECT_EQ(open("missing"), "PROJECT_WORKSPACE_NOT_FOUND");
    EXPECT_EQ(open(".."), "PROJECT_SLUG_INVALID");
    // Opening names the exact fault in folders that the scan left out silently.
    EXPECT_EQ(open("nodesc"), "Failed to parse project.json: missing field `description`");
    EXPECT_EQ(open("dup"), "Failed to parse project.json: duplicate field `slug`");
    EXPECT_TRUE(open("neg").starts_with("Failed to parse project.json: invalid value: integer `-1`"));
}
