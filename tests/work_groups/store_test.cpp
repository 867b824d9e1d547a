/*
 * Exercises loading, repair and saving of the work-groups document, plus the index, id, lock and
 * path rules beneath it. The fixture-based tests write raw text to the document's path, call the
 * fixture's load() and then compare both the returned value and the bytes left on disk, because
 * loading may itself create or rewrite the file. The other tests call the helpers directly, mostly
 * with tables of inputs and exact expected results, so wording, key order and indentation are all
 * part of what is pinned here.
 */
#include "common/json_full.h"
#include "platform/platform_adapter.h"
#include "test_env.h"
#include "work_groups/paths.h"
#include "work_groups/store.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace qf::work_groups;

namespace {

// Lets a test notice that a file was swapped for a new one even when its text is identical. The
// struct is zeroed first, so a failed stat does not return stack garbage.
ino_t inode_of(fs::path const& path)
{
    struct stat st { };
    ::stat(path.c_str(), &st);
    return st.st_ino;
}

class WorkGroupStore : public qf::test::IsolatedTest {
protected:
    fs::path file() const { return config_dir() / "work-groups.json"; }
    // Takes the document lock before loading and holds it in a local, so it is released only after
    // the result has been built. The check is EXPECT_TRUE because the fatal ASSERT macros cannot
    // be used in a function that returns a value.
    qf::Result<UserWorkGroups> load()
    {
        auto lock = lock_work_groups_doc(config_dir());
        EXPECT_TRUE(lock);
        return load_work_groups(config_dir());
    }
};

// Compared byte for byte with the saved file, so the two-space indent, the key order, the explicit
// nulls and the missing final newline all matter.
constexpr char const* DEFAULT_FILE = R"({
  "workGroups": [
    {
      "id": "default-work-group",
      "name": "Default",
      "isDefault": true,
      "memberPaths": [],
      "openState": null
    }
  ],
  "activeWorkGroupId": "default-work-group",
  "pinnedTab": null
})";

} // namespace

TEST_F(WorkGroupStore, MissingFileIsCreatedWithTheDefaultDocumentAndThenOnlyRead)
{
    auto first = load();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, default_work_groups());
    EXPECT_EQ(qf::test::read_text(file()), DEFAULT_FILE);
    // Must be read after the first load, since that load is what creates the file.
    auto inode = inode_of(file());
    ASSERT_TRUE(load());
    EXPECT_EQ(inode_of(file()), inode) << "a clean document is not written again";
}

TEST_F(WorkGroupStore, RepairsAnEmptyListAndADanglingActiveId)
{
    // With no groups left, the whole document is replaced by the default one, so the valid pinned
    // tab is dropped too.
    qf::test::write_text(file(),
        R"({"workGroups":[],"activeWorkGroupId":"x","pinnedTab":{"path":"/a","name":"a","type":"directory","stripIndex":1}})");
    ASSERT_TRUE(load());
    EXPECT_EQ(qf::test::read_text(file()), DEFAULT_FILE) << "pinned tab goes with the rest";

    // One group is an object and the other a positional array; both forms are accepted. "G2"
    // matches neither "g1" nor "g2", so the active id falls back to the first group, g1, even
    // though g2 is the one marked default.
    qf::test::write_text(file(),
        R"({"workGroups":[{"id":"g1","name":"One","isDefault":false,"memberPaths":[],"extra":1},
            ["g2","Two",true,[],null]],"activeWorkGroupId":"G2"})");
    auto repaired = load();
    ASSERT_TRUE(repaired);
    EXPECT_EQ(repaired->active_work_group_id, "g1") << "ids compare case-sensitively";
    // Fatal on purpose: the next check indexes element 1.
    ASSERT_EQ(repaired->work_groups.size(), 2u);
    EXPECT_TRUE(repaired->work_groups[1].is_default);
    // Reading the file back shows that load() saved the repaired document, with the absent pinned
    // tab written out as null.
    auto text = qf::test::read_text(file());
    EXPECT_EQ(text.find("extra"), std::string::npos) << "unknown keys are gone after a save";
    EXPECT_NE(text.find("\"pinnedTab\": null"), std::string::npos);
}

// Repair applies only to documents that parse. Text that is malformed, repeats a key, lacks a
// required field or has a short positional array gives an error, and the file is left as it was so
// its contents are not lost.
TEST_F(WorkGroupStore, UnreadableDocumentsFailAndStayUntouched)
{
    struct Case {
        char const* text;
        char const* fault;
    } const cases[] = {
        { "", "" },
        { R"({"workGroups":[],"activeWorkGroupId":"x"} trailing)", "" },
        { R"({"workGroups":[],"activeWorkGroupId":"x","activeWorkGroupId":"y"})",
            "duplicate field `activeWorkGroupId`" },
        { R"({"workGroups":[{"id":"g","name":"n","memberPaths":[]}],"activeWorkGroupId":"g"})",
            "missing field `isDefault`" },
        { R"({"workGroups":[{"id":"g","name":"n","isDefault":false,"memberPaths":[],"openState":{"tabGroups":[[{"id":"t","name":"n","path":"/"}]],"currentTabGroupIndex":0,"currentTabIndex":0}}],"activeWorkGroupId":"g"})",
            "missing field `type`" },
        { R"({"workGroups":[["g","n",false]],"activeWorkGroupId":"g"})",
            "invalid length 3, expected struct WorkGroup with 5 elements" },
    };
    for (auto const& c : cases) {
        qf::test::write_text(file(), c.text);
        auto loaded = load();
        ASSERT_FALSE(loaded) << c.text;
        EXPECT_TRUE(loaded.error().message.starts_with("Failed to parse work groups JSON: "))
            << loaded.error().message;
        EXPECT_NE(loaded.error().message.find(c.fault), std::string::npos) << loaded.error().message;
        // Guards against a failed load overwriting the text with defaults.
        EXPECT_EQ(qf::test::read_text(file()), c.text);
    }
}

TEST_F(WorkGroupStore, DocumentFaultsNameTheirLineAndColumn)
{
    // Positions are 1-based, and the column is that of the last character read when the fault is
    // found. In the first case the 5 is character 15; for a missing field it is the group's
    // closing brace, character 53; for the string "3" it is the closing quote, character 103.
    struct Case {
        char const* text;
        char const* message;
    } const cases[] = {
        { R"({"workGroups":5,"activeWorkGroupId":"x"})",
            "invalid type: integer `5`, expected a sequence at line 1 column 15" },
        { "{\n  \"workGroups\": [\n    {\"id\": 7, \"name\": \"n\", \"isDefault\": false, \"memberPaths\": "
          "[]}\n  ],\n"
          "  \"activeWorkGroupId\": \"g\"\n}",
            "invalid type: integer `7`, expected a string at line 3 column 12" },
        { R"({"workGroups":[{"id":"g","name":"n","memberPaths":[]}],"activeWorkGroupId":"g"})",
            "missing field `isDefault` at line 1 column 53" },
        { R"({"workGroups":[["g","n",false]],"activeWorkGroupId":"g"})",
            "invalid length 3, expected struct WorkGroup with 5 elements at line 1 column 30" },
        { R"({"workGroups":[],"activeWorkGroupId":"g","pinnedTab":{"path":"/","name":"n","type":"t","stripIndex":"3"}})",
            "invalid type: string \"3\", expected a non-negative OpenState index at line 1 column 103" },
    };
    for (auto const& c : cases) {
        qf::test::write_text(file(), c.text);
        auto loaded = load();
        ASSERT_FALSE(loaded) << c.text;
        // Full equality, unlike the substring search in the previous test, so a shifted line or
        // column fails.
        EXPECT_EQ(loaded.error().message, std::string("Failed to parse work groups JSON: ") + c.message);
    }
}

TEST(WorkGroupIndexRule, ReadsIndicesLeniently)
{
    // Null and negatives become 0, fractions are cut towards zero (2.9 gives 2), and values too
    // large for 64 bits saturate: 18446744073709551616 is one past the maximum and yields the
    // maximum.
    struct Case {
        char const* json;
        std::uint64_t expected;
    } const cases[] = {
        { "null", 0 },
        { "7", 7 },
        { "-3", 0 },
        { "2.9", 2 },
        { "-0.5", 0 },
        { "1e2", 100 },
        { "1e30", 18446744073709551615ull },
        { "18446744073709551616", 18446744073709551615ull },
    };
    for (auto const& c : cases) {
        auto value = value_to_index(*qf::parse_json(c.json));
        ASSERT_TRUE(value) << c.json;
        EXPECT_EQ(*value, c.expected) << c.json;
    }
    // Leniency covers numbers and null only; a numeric-looking string such as "3" is still an
    // error.
    for (auto const* bad : { "\"3\"", "true", "[]", "{}" }) {
        auto value = value_to_index(*qf::parse_json(bad));
        ASSERT_FALSE(value);
        EXPECT_NE(value.error().message.find("expected a non-negative OpenState index"), std::string::npos);
    }
}

TEST(WorkGroupIds, ShareOneSequenceAndDifferWithinAMillisecond)
{
    auto a = new_prefixed_id("tab");
    auto b = new_prefixed_id("work-group");
    // Searches from the right because a prefix may contain hyphens itself, as "work-group" does.
    auto seq = [](std::string const& id) { return std::stoull(id.substr(id.rfind('-') + 1)); };
    EXPECT_TRUE(a.starts_with("tab-"));
    EXPECT_TRUE(b.starts_with("work-group-"));
    // Different prefixes draw from the same counter, so no other id may be generated between the
    // two calls above.
    EXPECT_EQ(seq(b), seq(a) + 1);
}

TEST(WorkGroupLock, AnExceptionHoldingTheLockPoisonsItForGood)
{
    // Runs in a child process, because the poisoning lasts for the rest of the process and would
    // break every later test that takes the lock.
    EXPECT_EXIT(
        {
            auto dir = qf::test::make_temp_dir("poison");
            try {
                // Has to be a named local inside the try block, so that it is destroyed while the
                // exception unwinds; that is what poisons the lock.
                auto lock = lock_work_groups_doc(dir);
                throw std::runtime_error("boom");
            } catch (std::exception const&) {
            }
            auto again = lock_work_groups_doc(dir);
            std::exit(!again && again.error().message == "work-groups doc lock poisoned" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(WorkGroupPaths, NormaliseAndDeduplicateByHostRules)
{
    // Both spellings share the key "c:\data", so only the first survives, in normalised form; the
    // blank entry is dropped.
    EXPECT_EQ(dedupe_paths_by_key(qf::platform::platform_adapter(), { "C:/Data/", "c:\\data", "   " }),
        std::vector<std::string> { "C:\\Data" });
    // The key is the normal form with case folded where the path style ignores it: drive and share
    // paths are lowercased, POSIX paths are not. A backslash counts as a separator only in
    // Windows-style paths, so "a\b" stays unchanged.
    struct Case {
        char const* in;
        char const* normal;
        char const* key;
    } const cases[] = {
        { "  /home/ann/Work/", "/home/ann/Work", "/home/ann/Work" },
        { "/home/ann/Work ", "/home/ann/Work ", "/home/ann/Work " }, // a trailing blank is part of the name
        { "/", "/", "/" },
        { "C:\\\\", "C:\\", "c:\\" },
        { "C:", "C:", "c:" },
        { "//Server/Share/", "\\\\Server\\Share", "\\\\server\\share" },
        { "zolt://Rclone/a/", "zolt://Rclone/a", "zolt://rclone/a" },
        { "a\\b", "a\\b", "a\\b" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(normalize_path(qf::platform::platform_adapter(), c.in), c.normal) << c.in;
        EXPECT_EQ(path_compare_key(qf::platform::platform_adapter(), c.in), c.key) << c.in;
    }
    EXPECT_FALSE(path_matches_any(qf::platform::platform_adapter(), "/data/A", { "/data/a" }))
        << "POSIX paths keep their case";
    EXPECT_TRUE(path_matches_any(qf::platform::platform_adapter(), "C:/Work/", { "c:\\work" }));
    // A blank path matches nothing, not even an empty entry in the list.
    EXPECT_FALSE(path_matches_any(qf::platform::platform_adapter(), "  ", { "" }));
}
