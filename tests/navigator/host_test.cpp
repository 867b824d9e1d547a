// The navigator asks the host parts it is handed, never the process's own host: fakes that spell paths
// their own way and hide names by a rule of their own show up in every answer.

#include "common/json_full.h"
#include "fake_host.h"
#include "fixture.h"
#include "navigator/drill.h"
#include "navigator/list.h"
#include "navigator/places.h"
#include "navigator/search.h"
#include "navigator/stat.h"
#include "navigator/volumes.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace qf::navigator;

// Builds a navigator host from three fakes that the tests can change and question directly.
// Changes made later are seen through host: a test sets info.home and the next call answers with
// it.
class HandedHost : public qf::test::IsolatedTest {
protected:
    qf::test::MarkingPathRules rules;
    qf::test::FakeHostInfo info;
    qf::test::FakeFileSystemHost files;
    // Has to stay below the three fakes: members are initialised in the order they are declared,
    // and this one is built from them.
    NavigatorHost host { rules, info, files };

    // root/ a.txt, .dot, .h-secret.txt, sub/ (b.txt, .h-inner.txt), .h-dir/ (c.txt)
    std::filesystem::path make_tree()
    {
        auto dir = root() / "t";
        qf::test::write_text(dir / "a.txt", "a");
        qf::test::write_text(dir / ".dot", "");
        qf::test::write_text(dir / ".h-secret.txt", "s");
        qf::test::write_text(dir / "sub" / "b.txt", "b");
        qf::test::write_text(dir / "sub" / ".h-inner.txt", "i");
        qf::test::write_text(dir / ".h-dir" / "c.txt", "c");
        return dir;
    }
};

// Takes one string from each entry and sorts them, so an expectation holds whatever order the
// worker answered in.
template<class Entries, class Field> std::vector<std::string> sorted(Entries const& entries, Field field)
{
    std::vector<std::string> out;
    for (auto const& e : entries)
        out.push_back(field(e));
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(HandedHost, ListingsUseItsPathSpellingAndHiddenRule)
{
    auto dir = make_tree();
    auto const spelled = "host:" + dir.string();

    auto listed = list_directory_worker(host, dir.string(), false);
    ASSERT_TRUE(listed) << listed.error().message;
    EXPECT_EQ(listed->path, spelled);
    auto names = [](NavEntry const& e) { return e.name; };
    // The fake rule hides ".h" names only: another dot name is shown.
    EXPECT_EQ(sorted(listed->entries(), names), (std::vector<std::string> { ".dot", "a.txt", "sub" }));
    // The counter runs on across calls, so the first listing's share is kept to compare with the
    // total after the second.
    int const asked = files.hidden_asked;
    EXPECT_GT(asked, 0);
    auto all = list_directory_worker(host, dir.string(), true);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->entries().size(), 5u);
    // Hidden entries shown: the same rule marks them, and ".dot" is not one of them.
    EXPECT_EQ(files.hidden_asked, 2 * asked);
    std::vector<std::string> marked;
    for (auto const& e : all->entries())
        if (e.hidden)
            marked.push_back(e.name);
    EXPECT_EQ(marked, (std::vector<std::string> { ".h-dir", ".h-secret.txt" }));

    // Hidden names must be missing below the top level too: .h-inner.txt is in sub, yet the answer
    // holds just sub/b.txt from there. Relative paths carry no "host:" mark.
    auto drilled = drill_list_worker(host, dir.string(), 1, false, std::nullopt);
    ASSERT_TRUE(drilled) << drilled.error().message;
    EXPECT_EQ(drilled->path, spelled);
    auto drill_entries = drilled->entries(rules);
    EXPECT_EQ(sorted(drill_entries, [](DrillEntry const& e) { return e.relative_path; }),
        (std::vector<std::string> { ".dot", "a.txt", "sub", "sub/b.txt" }));
    // Index 0 is .dot because "." sorts before "a" and "s" after the shared start.
    EXPECT_EQ(sorted(drill_entries, [](DrillEntry const& e) { return *e.entry.path; })[0], spelled + "/.dot");
    // Uses up drilled, so the checks that read it come first.
    auto text = drill_list_text(rules, std::move(drilled).value());
    EXPECT_NE(std::string(text.begin(), text.end()).find("\"path\":\"host:" + dir.string() + "/sub/b.txt\""),
        std::string::npos);

    // Five files hold "txt" in their names, but three are left out: .h-secret.txt and .h-inner.txt
    // by their own names, c.txt because its folder is hidden.
    auto found = search_walk(host, dir.string(), "txt", false);
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_EQ(found->path, spelled);
    EXPECT_EQ(sorted(found->entries, [](NavEntry const& e) { return *e.path; }),
        (std::vector<std::string> { spelled + "/a.txt", spelled + "/sub/b.txt" }));
}

TEST_F(HandedHost, EntryDetailsPlacesAndVolumesComeFromIt)
{
    auto dir = make_tree();
    // Asking for a hidden file by name is answered, with the mark set, not refused.
    auto secret = stat_worker(host, (dir / ".h-secret.txt").string());
    ASSERT_TRUE(secret) << secret.error().message;
    EXPECT_TRUE(secret->hidden);
    EXPECT_EQ(secret->path, "host:" + (dir / ".h-secret.txt").string());
    EXPECT_FALSE(read_attributes(host, (dir / ".dot").string())->hidden);
    EXPECT_EQ(navigator_parent(host, "/a/b").value(), std::optional<std::string>("host:/a"));

    // The default folder is the handed home folder, or the root when it has none or it is gone.
    info.home = dir;
    EXPECT_EQ(resolve_default_browse_path(host).value(), "host:" + dir.string());
    info.home = dir / "gone";
    EXPECT_EQ(resolve_default_browse_path(host).value(), "host:/");
    info.home.reset();
    EXPECT_EQ(resolve_default_browse_path(host).value(), "host:/");

    // The workers below get the file system part without the path rules, so their paths come back
    // without the "host:" mark.
    files.drives = { { "", "/mnt/usb", "Stick", qf::platform::DriveKind::Removable } };
    files.network = { "NAS" };
    EXPECT_EQ(qf::dump_compact(list_drives_worker(files).value()),
        R"([{"letter":"","path":"/mnt/usb","label":"Stick","kind":"removable"}])");
    // The space is reported for the root of the path asked about, "/" for "/x"; the relative "x"
    // has no root and fails.
    EXPECT_EQ(qf::dump_compact(disk_space_worker(files, "/x").value()),
        R"({"path":"/","freeBytes":7,"totalBytes":9})");
    EXPECT_EQ(disk_space_worker(files, "x").error().message, "Path has no volume root");
    auto shares = qf::dump_compact(network_shares_worker(files).value());
    // JSON doubles each backslash, so the four in the raw string stand for a path that starts with
    // two.
    EXPECT_NE(shares.find(R"({"name":"NAS","path":"\\\\NAS"})"), std::string::npos) << shares;
}

} // namespace
