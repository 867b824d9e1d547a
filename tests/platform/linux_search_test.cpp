/*
 * Runs the adapter's native search against a real locate database that updatedb builds over a
 * small temporary tree. LOCATE_PATH selects the database, so it is cleared to test the machine's
 * default, set before the queries and cleared again at the end. updatedb has to be installed for
 * the test to pass.
 */
#include "common/process.h"
#include "platform/linux/linux_adapter.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using qf::platform::linux_host::LinuxPlatformAdapter;

// The real plocate over a database built by its own updatedb for a private folder.
TEST(LinuxNativeSearch, LocateDatabaseWithPaging)
{
    LinuxPlatformAdapter adapter;
    auto tree = qf::test::make_temp_dir("tree");
    qf::test::write_text(tree / "sub" / "Needle one.txt", "");
    qf::test::write_text(tree / "sub" / "needle-two.txt", "");
    qf::test::write_text(tree / "other" / "needle-three.md", "");
    std::filesystem::create_directories(tree / "NeedleDir");
    qf::test::write_text(tree / "haystack.txt", "");
    auto db = tree.parent_path() / (tree.filename().string() + ".db");

    ::unsetenv("LOCATE_PATH");
    // With LOCATE_PATH unset, availability must follow whether the system database exists, so the
    // expected value is taken from the machine.
    bool system_db = std::filesystem::exists("/var/lib/plocate/plocate.db");
    EXPECT_EQ(adapter.has_native_global_search(), system_db);
    if (!system_db) {
        EXPECT_FALSE(adapter.native_search_status().available);
    }

    qf::process::SpawnOptions updatedb;
    // "-l 0" turns off the visibility check, and the database is written beside the tree so that
    // it does not index itself.
    updatedb.argv = { "updatedb", "-l", "0", "-U", tree.string(), "-o", db.string() };
    auto built = qf::process::run(updatedb);
    ASSERT_TRUE(built && built->status.success()) << (built ? built->err : built.error().message);
    ::setenv("LOCATE_PATH", db.c_str(), 1);
    ASSERT_TRUE(adapter.has_native_global_search());
    auto status = adapter.native_search_status();
    EXPECT_TRUE(status.available);
    EXPECT_NE(status.detail.find(db.string()), std::string::npos);

    auto all = adapter.native_search("needle", 100, 0);
    ASSERT_TRUE(all) << all.error().message;
    // Three files and one folder match regardless of case; haystack.txt does not.
    EXPECT_EQ(all->total_count, 4u);
    ASSERT_EQ(all->hits.size(), 4u);
    for (auto const& hit : all->hits) {
        EXPECT_EQ(hit.path.substr(hit.path.rfind('/') + 1), hit.name);
        EXPECT_EQ(hit.is_dir, hit.name == "NeedleDir");
    }
    // Skipping 3 of 4 hits leaves one, although the limit is 2. The total still counts all
    // matches, and the order must equal that of the full query.
    auto page = adapter.native_search("needle", 2, 3);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->total_count, 4u);
    EXPECT_EQ(page->offset, 3u);
    ASSERT_EQ(page->hits.size(), 1u);
    EXPECT_EQ(page->hits[0].path, all->hits[3].path);

    EXPECT_EQ(adapter.native_search("needle txt", 100, 0)->total_count, 2u); // every word must match
    EXPECT_EQ(adapter.native_search("sub/needle", 100, 0)->total_count, 2u); // a "/" searches whole paths
    EXPECT_EQ(adapter.native_search("--help", 100, 0)->total_count, 0u); // a word is never an option
    EXPECT_EQ(adapter.native_search("   ", 100, 0)->hits.size(), 0u);
    ::unsetenv("LOCATE_PATH");
}

} // namespace
