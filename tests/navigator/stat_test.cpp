/*
 * Checks the details shown for one path: kind, size, folder totals, link information and the
 * read-only and hidden attributes. Each test builds real files, links and modes below root(),
 * calls a worker and compares its answer, in the attribute tests also with what is then on disk.
 * Attribute changes leave state behind, in the mode bits, in a .hidden list beside the file and in
 * a memory of the earlier mode, so the order of calls in those tests matters.
 */
#include "fixture.h"
#include "navigator/stat.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using qf::test::nav_host;

using namespace qf::navigator;

class Details : public qf::test::IsolatedTest { };

TEST_F(Details, FileAndFolderTotals)
{
    auto dir = root() / "d";
    for (auto name : { "one", "two", "three" })
        qf::test::write_text(dir / name, "0123456789");
    std::filesystem::create_directories(dir / "empty");
    qf::test::make_link(".", dir / "self"); // a link inside the tree is neither counted nor entered
    // Three files of 10 bytes give 30. The one folder counted is "empty": the folder asked about
    // is not part of its own count.
    auto folder = stat_worker(nav_host(), dir.string());
    ASSERT_TRUE(folder) << folder.error().message;
    EXPECT_EQ(folder->kind, "dir");
    EXPECT_EQ(folder->name, "d");
    EXPECT_EQ(folder->total_size, 30u);
    EXPECT_EQ(folder->file_count, 3u);
    EXPECT_EQ(folder->dir_count, 1u);
    EXPECT_FALSE(folder->total_size_truncated);
    EXPECT_FALSE(folder->link);

    // The blank in front is dropped, and the path still finds the file.
    auto file = stat_worker(nav_host(), " " + (dir / "one").string());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->kind, "file");
    EXPECT_EQ(file->size, 10u);
    // Totals are left unset for a file, which keeps "does not apply" apart from a folder whose
    // total is 0.
    EXPECT_EQ(file->total_size, std::nullopt);
    EXPECT_EQ(file->dir_count, std::nullopt);
    EXPECT_FALSE(file->total_size_truncated);

    auto root_stat = stat_worker(nav_host(), "/");
    ASSERT_TRUE(root_stat);
    // The root has no last component, so the path itself serves as its name.
    EXPECT_EQ(root_stat->name, "/");
    EXPECT_EQ(root_stat->path, "/");

    // A trailing blank is part of the name: "trail " is not "trail".
    qf::test::write_text(root() / "trail ", "abc");
    // Both names exist with different lengths, so a trimmed path would not fail but quietly report
    // 11 bytes instead of 3.
    qf::test::write_text(root() / "trail", "longer text");
    auto blank = stat_worker(nav_host(), (root() / "trail ").string());
    ASSERT_TRUE(blank) << blank.error().message;
    EXPECT_EQ(blank->name, "trail ");
    EXPECT_EQ(blank->size, 3u);
    EXPECT_FALSE(stat_worker(nav_host(), (root() / "one ").string()));

    // The message repeats the path as given, with its leading blank.
    auto missing = " " + (dir / "nope").string();
    EXPECT_EQ(stat_worker(nav_host(), missing).error().message, "Path does not exist: " + missing);
}

TEST_F(Details, LinksReportTargetAndLinkInformation)
{
    auto dir = root() / "d";
    qf::test::write_text(dir / "target" / "f.txt", "12345");
    qf::test::make_link("target", dir / "to-target");
    qf::test::make_link("gone", dir / "dangling");
    auto linked = stat_worker(nav_host(), (dir / "to-target").string());
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->kind, "dir");
    // Kind and totals describe the folder behind the link: the 5 bytes are those of target/f.txt.
    // The link's own facts are kept apart in the link member.
    EXPECT_EQ(linked->total_size, 5u);
    ASSERT_TRUE(linked->link);
    EXPECT_EQ(linked->link->kind, "symlink");
    // The link stores the relative text "target", but the answer is resolved against the folder
    // holding the link.
    EXPECT_EQ(linked->link->target, (dir / "target").string());
    EXPECT_TRUE(linked->link->target_exists);
    EXPECT_EQ(linked->link->target_kind, "dir");
    EXPECT_EQ(linked->link->target_dir, dir.string());
    EXPECT_TRUE(linked->link->target_dir_exists);

    // A link to nothing is still an entry that can be described. The call succeeds with size 0 and
    // no totals, and the reason is given in target_error.
    auto dangling = stat_worker(nav_host(), (dir / "dangling").string());
    ASSERT_TRUE(dangling);
    EXPECT_EQ(dangling->size, 0u);
    EXPECT_EQ(dangling->total_size, std::nullopt);
    ASSERT_TRUE(dangling->link);
    EXPECT_FALSE(dangling->link->target_exists);
    EXPECT_EQ(dangling->link->target_kind, std::nullopt);
    EXPECT_EQ(dangling->link->target_error, "LINK_TARGET_MISSING");
    EXPECT_EQ(linked->link->target_error, std::nullopt);
}

TEST_F(Details, ALinkLoopNamesItsTargetAndWhyItCannotBeReached)
{
    auto dir = root() / "d";
    std::filesystem::create_directories(dir / "sub");
    qf::test::make_link("loop2", dir / "loop1");
    qf::test::make_link("loop1", dir / "loop2");
    // Read from sub, this goes up to d, into sub, up again and then to loop1. The reported target
    // must be the short form d/loop1.
    qf::test::make_link("../sub/./../loop1", dir / "sub" / "back");
    for (auto const* name : { "loop1", "sub/back" }) {
        auto loop = stat_worker(nav_host(), (dir / name).string());
        ASSERT_TRUE(loop) << name;
        // With no end to the chain there is nothing to take a kind from, and "file" is used.
        EXPECT_EQ(loop->kind, "file") << name;
        ASSERT_TRUE(loop->link) << name;
        // The target is there (a link itself), only it cannot be followed to an end.
        EXPECT_EQ(loop->link->target, (dir / (std::string(name) == "loop1" ? "loop2" : "loop1")).string());
        EXPECT_FALSE(loop->link->target_exists);
        EXPECT_EQ(loop->link->target_error, "LINK_TARGET_LOOP");
        EXPECT_EQ(loop->link->target_dir, dir.string());
        // Whether the target can be reached and whether its folder exists are separate answers:
        // here the first is no and the second yes.
        EXPECT_TRUE(loop->link->target_dir_exists);
    }
}

TEST_F(Details, TotalsStopAtTheEntryLimit)
{
    auto dir = root() / "big";
    std::filesystem::create_directories(dir);
    // Five more than the limit, so the count runs out before the folder does.
    for (std::uint64_t i = 0; i < STAT_TOTALS_ENTRY_LIMIT + 5; ++i) {
        auto path = dir / std::to_string(i);
        int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        // A file that could not be created might leave the folder below the limit and make the
        // check pointless.
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    auto stat = stat_worker(nav_host(), dir.string());
    ASSERT_TRUE(stat);
    EXPECT_TRUE(stat->total_size_truncated);
    // The folder itself is one of the entries taken.
    EXPECT_LE(*stat->file_count + *stat->dir_count, STAT_TOTALS_ENTRY_LIMIT - 1);
}

TEST_F(Details, AttributesReadAndSet)
{
    auto dir = root() / "d";
    qf::test::write_text(dir / "f.txt", "x");
    qf::test::write_text(dir / ".dot", "x");
    auto path = (dir / "f.txt").string();
    auto plain = read_attributes(nav_host(), path);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->readonly);
    EXPECT_FALSE(plain->hidden);

    // The two flags are read-only and then hidden, and the answer holds the state after the
    // change.
    auto set = set_attributes_worker(nav_host(), path, true, true);
    ASSERT_TRUE(set) << set.error().message;
    EXPECT_TRUE(set->readonly);
    EXPECT_TRUE(set->hidden);
    // The struct keyword is needed because stat is also the name of a function.
    struct stat st { };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    // This host has no hidden flag for a plain name, so the name is listed, one per line, in a
    // .hidden file in the same folder. The file itself is not renamed.
    EXPECT_EQ(qf::test::read_text(dir / ".hidden"), "f.txt\n");

    auto back = set_attributes_worker(nav_host(), path, false, false);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->readonly);
    EXPECT_FALSE(back->hidden);
    // Unhiding takes the name out of the list again.
    EXPECT_EQ(qf::test::read_text(dir / ".hidden"), "");

    // A dot name cannot be unhidden here: refused before anything changes.
    auto dot = (dir / ".dot").string();
    // Asks for two things at once, of which only unhiding is impossible. The owner's write bit
    // checked below shows that the read-only half was not applied either.
    auto refused = set_attributes_worker(nav_host(), dot, true, false);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.starts_with("SetFileAttributesW failed: "))
        << refused.error().message;
    ASSERT_EQ(::stat(dot.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0200, 0u);

    auto missing = (dir / "nope").string();
    EXPECT_EQ(
        read_attributes(nav_host(), missing).error().message, "GetFileAttributesW failed for " + missing);
    EXPECT_EQ(set_attributes_worker(nav_host(), missing, true, false).error().message,
        "GetFileAttributesW failed for " + missing);
}

// Clearing read-only gives back the write bits setting it took, and never more: remembered per entry, and
// without a memory (another program made the file read-only) write follows the read bits within the umask.
TEST_F(Details, ClearingReadOnlyGivesBackTheWriteBitsItTook)
{
    struct Case {
        unsigned before;
        unsigned after_round_trip;
    };
    Case const cases[]
        = { { 0775, 0775 }, { 0664, 0664 }, { 0640, 0640 }, { 0600, 0600 }, { 0755, 0755 }, { 0620, 0620 } };
    auto file = root() / "f.txt";
    qf::test::write_text(file, "x");
    auto mode_of = [&] {
        struct stat st { };
        // ASSERT returns without a value, so a lambda that returns the mode has to use EXPECT.
        EXPECT_EQ(::stat(file.c_str(), &st), 0);
        return static_cast<unsigned>(st.st_mode & 07777);
    };
    for (auto const& c : cases) {
        // The starting mode is set directly, so that the worker meets it as a mode it did not
        // make.
        ASSERT_EQ(::chmod(file.c_str(), c.before), 0);
        ASSERT_TRUE(set_attributes_worker(nav_host(), file.string(), true, false));
        // For 0620 this gives 0400. The read bits alone could then restore only 0600, so getting
        // 0620 back proves that the earlier mode was remembered.
        EXPECT_EQ(mode_of(), c.before & ~0222u) << std::oct << c.before;
        ASSERT_TRUE(set_attributes_worker(nav_host(), file.string(), false, false));
        EXPECT_EQ(mode_of(), c.after_round_trip) << std::oct << c.before;
    }
    // Made read-only elsewhere: write where there is read, within the umask (022 here).
    auto old_mask = ::umask(022);
    // Read for everyone suggests write for everyone, 0222. The umask 022 leaves 0200 of that, and
    // 0444 becomes 0644.
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    ASSERT_TRUE(set_attributes_worker(nav_host(), file.string(), false, false));
    EXPECT_EQ(mode_of(), 0644u);
    // The last case of the loop also passed through 0400 and went back to 0620. Getting 0600 here
    // shows that its memory is no longer in force.
    ASSERT_EQ(::chmod(file.c_str(), 0400), 0);
    ASSERT_TRUE(set_attributes_worker(nav_host(), file.string(), false, false));
    EXPECT_EQ(mode_of(), 0600u);
    // A mode changed after read-only was set is not taken for the one it left: the memory stays unused.
    ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
    ASSERT_TRUE(set_attributes_worker(nav_host(), file.string(), true, false));
    // Read-only turned 0664 into 0444. As the mode is now 0400, the remembered one no longer fits,
    // and the read bits decide.
    ASSERT_EQ(::chmod(file.c_str(), 0400), 0);
    ASSERT_TRUE(set_attributes_worker(nav_host(), file.string(), false, false));
    EXPECT_EQ(mode_of(), 0600u);
    ::umask(old_mask);
}

} // namespace
