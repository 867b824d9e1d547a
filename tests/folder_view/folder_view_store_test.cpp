/*
 * Runs the folder view commands through the command table and compares both their answers and the
 * JSON file they leave in the test's config folder. A save puts one record under the path's
 * comparison key, a load reads it back by any spelling of that path, and a clear answers with the
 * number of entries left. The tests also fix what happens to a store file that is damaged, that
 * has another version or that cannot be read.
 */
#include "command_call.h"
#include "common/file_io.h"
#include "folder_view/folder_view_store.h"
#include "test_env.h"

#include <gtest/gtest.h>

namespace {

using qf::Json;
using qf::test::call_text;
namespace fs = std::filesystem;

class FolderViewStore : public qf::test::IsolatedTest {
protected:
    fs::path store() const { return config_dir() / "folder-view-memory.json"; }
    // The view text must be valid JSON, because the parse result is dereferenced unchecked. Views
    // of a wrong type still pass through here, so that the command itself can refuse them.
    std::string save(std::string const& path, std::string const& view)
    {
        return call_text("folder_view_save", Json { { "path", path }, { "view", *qf::parse_json(view) } });
    }
    std::string load(std::string const& path)
    {
        return call_text("folder_view_load", Json { { "path", path } });
    }
    // Lists the copies of damaged stores by name prefix, since the text after "damaged-" varies.
    // The config folder must exist, or the directory iterator throws.
    std::vector<fs::path> aside_files() const
    {
        std::vector<fs::path> out;
        for (auto const& entry : fs::directory_iterator(config_dir())) {
            if (entry.path().filename().string().starts_with("folder-view-memory.json.damaged-"))
                out.push_back(entry.path());
        }
        return out;
    }
};

// The comparison key ignores case, slash direction and a trailing separator, so "C:\Work\" and
// "C:/WORK" share one entry. In the long record groupBy is given twice, first as null and then as
// "type", and "type" is what gets stored.
TEST_F(FolderViewStore, SavesWholeRecordsUnderTheComparisonKeyInByteOrder)
{
    EXPECT_EQ(save("C:\\Work\\", R"({"viewMode":"details","sortColumn":"size"})"), "null");
    EXPECT_EQ(load("c:/work"), R"({"viewMode":"details","sortColumn":"size"})");
    // A new record replaces the old one whole.
    EXPECT_EQ(save("C:/WORK", R"({"viewMode":"list"})"), "null");
    EXPECT_EQ(load("c:\\work\\"), R"({"viewMode":"list"})");

    // A drive root keeps its separator, so the key is "d:\" and not "d:".
    EXPECT_EQ(save("D:\\", "{}"), "null");
    EXPECT_EQ(load("d:/"), "{}");
    // Every field, given out of order and with nulls and unknown keys, comes back in its fixed order.
    EXPECT_EQ(
        save("c:\\b",
            R"({"filterExtensions":["md"],"unknown":1,"columnWidths":{"size":80,"name":200},"groupBy":null,)"
            R"("iconSize":48,"columns":["name","size"],"filterCategories":["image"],"groupDirection":"asc",)"
            R"("sortDirection":"desc","sortColumn":"name","viewMode":"iconsMedium","groupBy":"type"})"),
        "null");
    // Four saves leave three entries, because the second save of the Work folder replaced the
    // first.
    EXPECT_EQ(call_text("folder_view_count"), "3");
    // Compares the whole text, which fixes indentation, field order and the missing final newline.
    // Entries follow the byte order of their keys (c:\b, c:\work, d:\) and not the order of
    // saving; the column widths are sorted by name too, although size was given first.
    EXPECT_EQ(qf::test::read_text(store()),
        "{\n"
        "  \"version\": 1,\n"
        "  \"entries\": {\n"
        "    \"c:\\\\b\": {\n"
        "      \"viewMode\": \"iconsMedium\",\n"
        "      \"sortColumn\": \"name\",\n"
        "      \"sortDirection\": \"desc\",\n"
        "      \"groupBy\": \"type\",\n"
        "      \"groupDirection\": \"asc\",\n"
        "      \"iconSize\": 48,\n"
        "      \"columns\": [\n"
        "        \"name\",\n"
        "        \"size\"\n"
        "      ],\n"
        "      \"columnWidths\": {\n"
        "        \"name\": 200,\n"
        "        \"size\": 80\n"
        "      },\n"
        "      \"filterCategories\": [\n"
        "        \"image\"\n"
        "      ],\n"
        "      \"filterExtensions\": [\n"
        "        \"md\"\n"
        "      ]\n"
        "    },\n"
        "    \"c:\\\\work\": {\n"
        "      \"viewMode\": \"list\"\n"
        "    },\n"
        "    \"d:\\\\\": {}\n"
        "  }\n"
        "}");
}

// A trailing slash is still dropped from a POSIX path, but the root "/" stays as it is, since
// nothing would be left of it.
TEST_F(FolderViewStore, PosixPathsKeepTheirCase)
{
    EXPECT_EQ(save("/home/Ann/Docs/", R"({"viewMode":"list"})"), "null");
    EXPECT_EQ(load("/home/Ann/Docs"), R"({"viewMode":"list"})");
    EXPECT_EQ(load("/home/ann/docs"), "null");
    EXPECT_EQ(save("/", R"({"viewMode":"details"})"), "null");
    EXPECT_EQ(load("/"), R"({"viewMode":"details"})");
}

TEST_F(FolderViewStore, RefusesEmptyPathsAndMistypedViews)
{
    // Blank text is refused like empty text, so the path is trimmed before the check. Loading such
    // a path is no error and answers null, as for a folder without a record.
    EXPECT_EQ(save("", "{}"), "ERR: Cannot store a folder view for an empty path");
    EXPECT_EQ(save("   ", "{}"), "ERR: Cannot store a folder view for an empty path");
    // Windows-form text made only of separators names no folder.
    for (auto const* separators : { "//", "\\\\", "\\\\\\\\", "///" }) {
        EXPECT_EQ(save(separators, "{}"), "ERR: Cannot store a folder view for an empty path") << separators;
        EXPECT_EQ(load(separators), "null") << separators;
    }
    EXPECT_EQ(load(""), "null");
    std::string const prefix = "ERR: invalid args `view` for command `folder_view_save`: ";
    struct Case {
        char const* view;
        char const* reason;
    };
    // iconSize has to fit an unsigned 32-bit integer: 4294967296 is 2^32, one more than the
    // largest value. The last case is valid JSON but not an object, so the view is refused as a
    // whole.
    Case const cases[] = {
        { R"({"iconSize":3.5})", "invalid type: floating point `3.5`, expected u32" },
        { R"({"iconSize":-1})", "invalid value: integer `-1`, expected u32" },
        { R"({"iconSize":4294967296})", "invalid value: integer `4294967296`, expected u32" },
        { R"({"columns":["name",5]})", "invalid type: integer `5`, expected a string" },
        { R"({"viewMode":4})", "invalid type: integer `4`, expected a string" },
        { R"({"columnWidths":{"name":"wide"}})", "invalid type: string \"wide\", expected u32" },
        { R"("details")", "invalid type: string \"details\", expected struct FolderView" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(save("C:\\Work", c.view), prefix + c.reason) << c.view;
    // No save has succeeded up to here, so a refused one must not create the store file.
    EXPECT_FALSE(fs::exists(store()));
    EXPECT_EQ(call_text("folder_view_save", Json { { "path", "C:\\Work" } }),
        "ERR: invalid args `view` for command `folder_view_save`: command folder_view_save missing required "
        "key "
        "view");
}

// One bad part makes the whole store count as damaged: a field of the wrong type or range, a
// repeated key, an entry that is no object, a missing or negative version, text after the end, a
// cut-off document or an empty file.
TEST_F(FolderViewStore, DamagedStoreReadsEmptyAndIsKeptAsideBeforeTheNextSave)
{
    char const* damaged[] = {
        R"({"version":1,"entries":{"c:\\a":{"iconSize":-1}}})",
        R"({"version":1,"entries":{"c:\\a":{"viewMode":5}}})",
        R"({"version":1,"entries":{"c:\\a":{"viewMode":"list","viewMode":"details"}}})",
        R"({"version":1,"entries":{"c:\\a":[]}})",
        R"({"entries":{}})",
        R"({"version":-1,"entries":{}})",
        R"({"version":1,"entries":{}} x)",
        R"({"version":1,)",
        "",
    };
    for (auto const* content : damaged) {
        // Starting from an empty folder each time lets the later check expect exactly one file
        // kept aside.
        fs::remove_all(config_dir());
        qf::test::write_text(store(), content);
        EXPECT_EQ(call_text("folder_view_count"), "0") << content;
        EXPECT_EQ(load("C:\\a"), "null") << content;
        // The save succeeds and starts a new store that holds only the new entry; nothing is
        // salvaged from the damaged one.
        EXPECT_EQ(save("C:\\b", R"({"viewMode":"list"})"), "null") << content;
        EXPECT_EQ(qf::test::read_text(store()),
            "{\n  \"version\": 1,\n  \"entries\": {\n    \"c:\\\\b\": {\n      \"viewMode\": \"list\"\n    "
            "}\n  }\n}");
        auto aside = aside_files();
        ASSERT_EQ(aside.size(), 1u) << content;
        // The copy holds the damaged text byte for byte, so its content can still be recovered by
        // hand.
        EXPECT_EQ(qf::test::read_text(aside[0]), content);
    }
}

TEST_F(FolderViewStore, ReadsOtherVersionsAndDropsUnknownKeys)
{
    qf::test::write_text(
        store(), R"({"version":7,"extra":true,"entries":{"c:\\a":{"viewMode":"list","zoom":3}}})");
    EXPECT_EQ(load("C:/A"), R"({"viewMode":"list"})");
    // A removal keeps the version it read; a save writes 1.
    qf::test::write_text(store(), R"({"version":7,"entries":{"c:\\a":{},"c:\\b":{"zoom":3}}})");
    // The answer 1 counts the entry that is left, c:\b, and not the one removed. Rewriting the
    // file also drops that entry's unknown "zoom" key.
    EXPECT_EQ(call_text("folder_view_clear", Json { { "path", "C:\\a" } }), "1");
    EXPECT_EQ(
        qf::test::read_text(store()), "{\n  \"version\": 7,\n  \"entries\": {\n    \"c:\\\\b\": {}\n  }\n}");
    EXPECT_EQ(save("C:\\c", "{}"), "null");
    EXPECT_EQ(qf::parse_json(qf::test::read_text(store())).value()["version"], 1);
    // Without entries the store is empty but keeps its version.
    qf::test::write_text(store(), R"({"version":3})");
    EXPECT_EQ(call_text("folder_view_count"), "0");
    EXPECT_EQ(call_text("folder_view_clear", Json { { "path", "C:\\a" } }), "0");
    // Nothing was removed, so the file is not rewritten and keeps its compact form.
    EXPECT_EQ(qf::test::read_text(store()), R"({"version":3})");
}

TEST_F(FolderViewStore, ClearsOneEntryOrTheWholeFile)
{
    // Clearing with no store present must not create the config folder. A null path means the same
    // as none: clear everything.
    EXPECT_EQ(call_text("folder_view_clear"), "0");
    EXPECT_EQ(call_text("folder_view_clear", Json { { "path", nullptr } }), "0");
    EXPECT_FALSE(fs::exists(config_dir()));

    EXPECT_EQ(save("C:\\a", "{}"), "null");
    EXPECT_EQ(save("C:\\b", "{}"), "null");
    auto before = qf::test::read_text(store());
    auto written = fs::last_write_time(store());
    // An unknown path removes nothing, and the answer 2 is the number of entries still there. An
    // empty path also removes nothing, unlike a missing or null one, which would clear the whole
    // store.
    EXPECT_EQ(call_text("folder_view_clear", Json { { "path", "C:\\none" } }), "2");
    EXPECT_EQ(call_text("folder_view_clear", Json { { "path", "" } }), "2");
    EXPECT_EQ(qf::test::read_text(store()), before);
    // The time stamp shows that the file was left alone, which equal text could not prove after a
    // rewrite with the same content.
    EXPECT_EQ(fs::last_write_time(store()), written);
    EXPECT_EQ(call_text("folder_view_clear", Json { { "path", "c:/A/" } }), "1");
    EXPECT_EQ(call_text("folder_view_clear"), "0");
    EXPECT_FALSE(fs::exists(store()));
    // The saves' lock file goes with the store: clearing everything leaves the folder as it was.
    EXPECT_FALSE(fs::exists(fs::path(store()) += ".lock"));
    // An empty folder also rules out leftover temporary files and copies kept aside.
    EXPECT_TRUE(fs::is_empty(config_dir()));
}

TEST_F(FolderViewStore, StoreThatCannotBeReadIsNeverReplaced)
{
    // A directory in the file's place makes the read fail with "Is a directory". That differs from
    // damage: the content is unknown, so the save must stop with an error and must not move the
    // store aside or overwrite it.
    fs::create_directories(store()); // exists, but reading it fails
    EXPECT_EQ(call_text("folder_view_count"), "0");
    EXPECT_EQ(load("C:\\a"), "null");
    EXPECT_EQ(save("C:\\a", "{}"), "ERR: Failed to read folder view store: Is a directory (os error 21)");
    EXPECT_TRUE(fs::is_directory(store()));
    EXPECT_TRUE(aside_files().empty());
}

} // namespace
