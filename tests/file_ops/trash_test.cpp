// The trash against the real trash-cli: what we trash it lists, what it trashes we list and restore.

#include "common/process.h"
#include "file_ops/delete.h"
#include "file_ops/freedesktop_trash.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

using qf::Json;
namespace fs = std::filesystem;

namespace {

// Runs the program's file operations and the trash-cli commands against one shared trash, so that
// each side checks what the other wrote. A test lays out files with the fixture's helpers, sends
// delete and restore requests as JSON calls, runs the command line tools through tool(), and then
// compares the answer, the files on disk and the trash listing. Steps within a test depend on
// their order, since later ones work on the entries that earlier ones left in the trash.
class Trash : public qf::test::FileOpsTest {
protected:
    // Runs one command to its end, with input as the text for its prompts. If the run itself
    // fails, the test is marked as failed and an empty Output comes back, so the caller carries on
    // with empty text. A bad exit status is not checked here; a caller that cares looks at
    // status.code.
    qf::process::Output tool(std::vector<std::string> argv, std::optional<std::string> input = {})
    {
        qf::process::SpawnOptions options;
        options.argv = std::move(argv);
        qf::process::RunOptions run;
        run.input = std::move(input);
        run.timeout = std::chrono::seconds(60);
        auto out = qf::process::run(options, run);
        EXPECT_TRUE(out);
        return out ? *out : qf::process::Output {};
    }
    // A braced list of strings turns into a JSON array, so remove({ "/" }) sends an array of one
    // path. The whole answer is returned, error or not, and the test decides which fields matter.
    Json remove(Json paths) { return call("file_ops_delete", { { "paths", paths } }); }
    Json restore(Json paths) { return call("file_ops_restore", { { "paths", paths } }); }
};

} // namespace

TEST_F(Trash, WhatWeTrashTrashCliListsAndRestores)
{
    file("doc one.txt", "1");
    file("folder/inner", "2");
    auto result = remove({ at("doc one.txt"), at("folder") });
    EXPECT_EQ(result["paths"], Json({ at("doc one.txt"), at("folder") })) << result.dump();
    EXPECT_FALSE(present("doc one.txt"));
    auto listed = tool({ "trash-list" });
    EXPECT_NE(listed.out.find(at("doc one.txt")), std::string::npos) << listed.out << listed.err;
    EXPECT_NE(listed.out.find(at("folder")), std::string::npos);
    // trash-restore asks which item; it is the only one for that path.
    auto restored = tool({ "trash-restore", at("doc one.txt") }, "0\n");
    EXPECT_EQ(content("doc one.txt"), "1") << restored.out << restored.err;
    // trash-restore has taken the document out, so the folder is all that is left. It counts as
    // one entry; the file inside it is not listed separately.
    auto ours = own_trash();
    ASSERT_EQ(ours.size(), 1u);
    EXPECT_EQ(ours[0]["name"], "folder");
    EXPECT_EQ(ours[0]["originalPath"], at("folder"));
}

TEST_F(Trash, WhatTrashCliTrashesWeListAndRestore)
{
    file("sub/from-cli.txt", "cli");
    auto put = tool({ "trash-put", at("sub/from-cli.txt") });
    ASSERT_EQ(put.status.code, 0) << put.err;
    // fs::remove deletes a folder only when it is empty, which holds here because trash-put moved
    // its one file away.
    fs::remove(at("sub"));
    auto list = own_trash();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["originalPath"], at("sub/from-cli.txt"));
    EXPECT_TRUE(fs::exists(list[0]["recyclePath"].get<std::string>()));
    // The folder it came from is gone: it is made again.
    auto restored = restore({ " " + at("sub/from-cli.txt") });
    // The request had a blank in front of the path; the answer gives the path without it.
    EXPECT_EQ(restored["paths"], Json({ at("sub/from-cli.txt") }));
    EXPECT_EQ(content("sub/from-cli.txt"), "cli");
    // Made as any new folder is: 0777 less the umask.
    auto mask = ::umask(0);
    ::umask(mask);
    // umask can be read only by setting it, hence the change to 0 and straight back. With a mask
    // of 022 the expected mode is 0777 & ~022 = 0755.
    EXPECT_EQ(fs::status(at("sub")).permissions(), fs::perms(0777 & ~mask));
    EXPECT_EQ(own_lines(tool({ "trash-list" }).out), "");
    // A path that no entry has gives an empty list, and an empty request counts as a success.
    EXPECT_EQ(restore({ at("not-in-trash") })["paths"], Json::array());
    EXPECT_EQ(restore(Json::array())["ok"], true);
}

TEST_F(Trash, RestoreNeverOverwritesAndNeverClaimsWhatStaysInTheTrash)
{
    file("a.txt", "old");
    EXPECT_TRUE(remove({ at("a.txt") })["ok"]);
    file("a.txt", "new");
    // The place is taken: nothing comes back, and the answer says why.
    auto result = restore({ at("a.txt") });
    EXPECT_FALSE(result["ok"]);
    EXPECT_EQ(result["paths"], Json::array());
    EXPECT_EQ(result["errorCode"], "name_exists");
    EXPECT_EQ(result["errorParams"], Json({ { "name", "a.txt" } }));
    EXPECT_EQ(content("a.txt"), "new");
    // The refused restore must leave its entry in place, because the next call restores that same
    // entry.
    EXPECT_EQ(own_trash().size(), 1u);
    // Asked to keep both, it comes back beside the new file under a copy name, record and all.
    auto kept = call("file_ops_restore", { { "paths", { at("a.txt") } }, { "conflict", "keep" } });
    EXPECT_EQ(kept["paths"], Json({ at("a - Copy.txt") })) << kept.dump();
    EXPECT_EQ(content("a.txt"), "new");
    // The contents tell the two files apart: "old" came from the trash, "new" never moved.
    EXPECT_EQ(content("a - Copy.txt"), "old");
    EXPECT_EQ(own_trash().size(), 0u);
    EXPECT_EQ(own_lines(tool({ "trash-list" }).out), "");
    // With its place free again, an item comes back where it was.
    EXPECT_TRUE(remove({ at("a.txt") })["ok"]);
    EXPECT_EQ(restore({ at("a.txt") })["paths"], Json({ at("a.txt") }));
    EXPECT_EQ(content("a.txt"), "new");
}

// A name too long to take ".trashinfo" goes to the trash under a shortened name; its record keeps the whole
// path, which trash-cli lists, and it comes back under its own name or a copy name that fits.
TEST_F(Trash, EntriesWithTheLongestNamesAreTrashedListedAndRestored)
{
    // 251 + 4 = 255 bytes, the longest name common Linux file systems accept.
    auto name = std::string(251, 'l') + ".txt";
    // Both rounds trash the same path, so the trash must hold two entries with one original path.
    // The texts show later which of them came back.
    for (auto const& text : { "first", "second" }) {
        file(name, text);
        auto removed = remove({ at(name) });
        ASSERT_TRUE(removed["ok"]) << removed.dump();
        EXPECT_FALSE(present(name));
    }
    auto listed = own_trash();
    ASSERT_EQ(listed.size(), 2u);
    for (auto const& item : listed) {
        EXPECT_EQ(item["originalPath"], at(name));
        EXPECT_EQ(item["name"], name);
        // ".trashinfo" is 10 bytes long and the record is named after the stored file, so the
        // stored name may have at most 255 - 10 = 245 bytes.
        EXPECT_LE(fs::path(item["recyclePath"].get<std::string>()).filename().string().size(), 245u);
    }
    auto cli = tool({ "trash-list" });
    auto cli_own = own_lines(cli.out);
    EXPECT_EQ(std::count(cli_own.begin(), cli_own.end(), '\n'), 2) << cli.out << cli.err;
    EXPECT_NE(cli.out.find(at(name)), std::string::npos);
    // Two entries match this path, but one request brings back one of them: the one trashed last.
    EXPECT_EQ(restore({ at(name) })["paths"], Json({ at(name) }));
    EXPECT_EQ(content(name), "second");
    // The name is now taken by "second", so the older entry needs the keep mode.
    auto kept = call("file_ops_restore", { { "paths", { at(name) } }, { "conflict", "keep" } });
    ASSERT_EQ(kept["paths"].size(), 1u) << kept.dump();
    auto kept_name = fs::path(kept["paths"][0].get<std::string>()).filename().string();
    // Adding " - Copy" to the full name would give 262 bytes, so the long part has to be cut while
    // the suffix and extension stay whole.
    EXPECT_TRUE(kept_name.ends_with(" - Copy.txt")) << kept_name;
    EXPECT_EQ(content(kept_name), "first");
    EXPECT_EQ(own_trash().size(), 0u);
}

TEST_F(Trash, DeleteStopsAtTheFirstFailureAndTrashesLinksAsLinks)
{
    file("one", "1");
    file("three", "3");
    auto result = remove({ at("one"), at("two"), at("three") });
    EXPECT_EQ(result["error"], "Path does not exist: " + at("two"));
    // After a failure the answer lists no paths, even though "one" has already left its place.
    EXPECT_EQ(result["paths"], Json::array());
    EXPECT_FALSE(present("one"));
    EXPECT_TRUE(present("three"));

    file("target", "t");
    fs::create_symlink(at("target"), at("link"));
    // The target does not exist, so a check that follows links would report this path as missing.
    fs::create_symlink(at("missing"), at("dangling"));
    EXPECT_TRUE(remove({ at("link"), at("dangling") })["ok"]);
    EXPECT_EQ(content("target"), "t");
    EXPECT_FALSE(present("dangling"));
    EXPECT_EQ(remove({ "/" })["error"], "Refusing move to Recycle Bin for a volume root: /");
    // This path resolves to "/", so comparing the text with "/" would not catch it. The message
    // repeats the path as it was given.
    EXPECT_EQ(remove({ "/home/.." })["error"], "Refusing move to Recycle Bin for a volume root: /home/..");
}

TEST_F(Trash, OtherVolumesUseTheirOwnTrashFolder)
{
    auto second = second_volume_folder();
    if (!second)
        GTEST_SKIP() << "no second file system";
    auto other = *second;
    qf::test::write_text(other + "/far.txt", "far");
    EXPECT_TRUE(remove({ other + "/far.txt" })["ok"]);
    auto trash = "/dev/shm/.Trash-" + std::to_string(::getuid());
    struct stat st;
    // lstat looks at the path itself. A symbolic link there would show mode 0777 on Linux, so the
    // check for 0700 also rules out a link.
    ASSERT_EQ(::lstat(trash.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    auto listed = tool({ "trash-list" });
    EXPECT_NE(listed.out.find(other + "/far.txt"), std::string::npos) << listed.out << listed.err;
    EXPECT_EQ(restore({ other + "/far.txt" })["paths"], Json({ other + "/far.txt" }));
    EXPECT_EQ(qf::test::read_text(other + "/far.txt"), "far");
}

TEST_F(Trash, PermanentDeleteRemovesLinksNotTargetsAndReadOnlyContent)
{
    file("keep/precious", "p");
    // The folder loses its write permission below. An ordinary user cannot unlink entries from
    // such a folder, so the delete has to deal with the mode before it can empty it.
    file("gone/ro/file", "x");
    // The link leads out of the folder being deleted. It must be unlinked, not entered, or the
    // files in "keep" would go too.
    fs::create_directory_symlink(at("keep"), at("gone/junction"));
    ::chmod(at("gone/ro").c_str(), 0555);
    auto result = call("file_ops_delete_permanent", { { "paths", { " " + at("gone") } } });
    EXPECT_EQ(result["paths"], Json({ at("gone") })) << result.dump();
    EXPECT_FALSE(present("gone"));
    EXPECT_EQ(content("keep/precious"), "p");
    EXPECT_EQ(call("file_ops_delete_permanent", { { "paths", { "/" } } })["error"],
        "Refusing permanently delete a volume root: /");
    // The first mention deletes the folder, so the second finds nothing there.
    auto twice = call("file_ops_delete_permanent", { { "paths", { at("keep"), at("keep") } } });
    EXPECT_EQ(twice["errorCode"], "path_missing");
    EXPECT_EQ(call("file_ops_can_recycle", { { "paths", { "//server/share/x", at("") } } }),
        Json({ "//server/share/x" }));
}

TEST(TrashInfo, PathsArePercentEncodedAsTrashCliWritesThem)
{
    using namespace qf::file_ops;
    // Slashes stay as they are, a blank becomes %20, and "ü" gives two codes because it is two
    // bytes in UTF-8. The percent sign is encoded too, so that decoding is unambiguous.
    EXPECT_EQ(trash_encode_path("/a b/ü%.txt"), "/a%20b/%C3%BC%25.txt");
    EXPECT_EQ(trash_decode_path("/a%20b/%C3%BC%25.txt"), "/a b/ü%.txt");
    // "zz" is not a pair of hex digits, so the text is kept unchanged instead of being rejected.
    EXPECT_EQ(trash_decode_path("/bad%zz"), "/bad%zz");
}

TEST_F(Trash, ATrailingBlankNamesAnotherFile)
{
    file("t2 ", "blank");
    file("t2", "plain");
    // Trimming the end of the path would trash "t2" instead.
    auto result = remove({ at("t2 ") });
    EXPECT_EQ(result["paths"], Json({ at("t2 ") })) << result.dump();
    EXPECT_FALSE(present("t2 "));
    EXPECT_EQ(content("t2"), "plain");
    auto restored = restore({ at("t2 ") });
    EXPECT_TRUE(restored["ok"]) << restored.dump();
    EXPECT_EQ(content("t2 "), "blank");
    // A leading blank before "/" is still dropped.
    EXPECT_EQ(remove({ "  " + at("t2") })["paths"], Json({ at("t2") }));
    EXPECT_EQ(content("t2 "), "blank");
}

TEST_F(Trash, ARelativePathInTheHomeTrashStartsAtItsDataFolder)
{
    fs::path data = std::getenv("XDG_DATA_HOME");
    // The entry is built by hand from its two halves: the content in files, and a record in info
    // with the same name plus ".trashinfo".
    qf::test::write_text(data / "Trash/files/rel.txt", "r");
    qf::test::write_text(data / "Trash/info/rel.txt.trashinfo",
        "[Trash Info]\nPath=docs/rel%20one.txt\nDeletionDate=2024-01-02T03:04:05\n");
    auto list = own_trash();
    ASSERT_EQ(list.size(), 1u);
    // The base is the data folder itself, not the Trash folder within it.
    EXPECT_EQ(list[0]["originalPath"], (data / "docs/rel one.txt").string());
    auto restored = restore({ (data / "docs/rel one.txt").string() });
    EXPECT_EQ(restored["paths"], Json({ (data / "docs/rel one.txt").string() })) << restored.dump();
    EXPECT_EQ(qf::test::read_text(data / "docs/rel one.txt"), "r");
}

// A relative Path= of a volume's trash starts at the volume's top folder and must stay below it, also
// through links of folders on the way; an entry that leaves it is listed, but its restore is refused and
// it stays in the trash.
TEST_F(Trash, ARelativePathOutsideItsVolumeIsListedButNeverRestored)
{
    std::string top = "/dev/shm";
    auto second = second_volume_folder();
    if (!second)
        GTEST_SKIP() << "no second file system";
    auto own = *second;
    // Path= is counted from the top folder, so the cases need this folder to lie directly below
    // it.
    auto own_name = fs::path(own).filename().string();
    auto trash = top + "/.Trash-" + std::to_string(::getuid());
    fs::create_directories(trash + "/files");
    fs::create_directories(trash + "/info");
    fs::create_directory_symlink(root(), own + "/out-link");
    // Two steps up from /dev/shm reach "/", and the test folder's absolute path follows. If root()
    // were /tmp/x, the result would be /tmp/x/escaped.txt.
    auto climbing = "../.." + root().string() + "/escaped.txt";
    struct Case {
        std::string relative;
        std::string restored_at; // "" when the restore is refused
    };
    // The first entry climbs out at once, the second only after entering a real folder, and the
    // third has no ".." but leaves through a link. The last has a harmless "." and stays inside.
    Case const cases[] = {
        { climbing, "" },
        { own_name + "/../../.." + root().string() + "/escaped-too.txt", "" },
        { own_name + "/out-link/linked.txt", "" },
        { own_name + "/./kept.txt", own + "/kept.txt" },
    };
    int n = 0;
    for (auto const& c : cases) {
        auto stored = own_name + "-" + std::to_string(n++);
        qf::test::write_text(trash + "/files/" + stored, "trashed");
        qf::test::write_text(trash + "/info/" + stored + ".trashinfo",
            "[Trash Info]\nPath=" + c.relative + "\nDeletionDate=2024-01-02T03:04:05\n");
        // The parts are joined as plain text: the listing keeps "." and ".." as written, and the
        // restore request must use that same text.
        auto original = top + "/" + c.relative;
        // Stays null if no entry matches, and then the assertion after the loop fails.
        Json listed;
        for (auto const& item : own_trash())
            if (item["recyclePath"] == trash + "/files/" + stored)
                listed = item;
        ASSERT_EQ(listed["originalPath"], original) << c.relative;
        auto restored = restore({ original });
        if (c.restored_at.empty()) {
            EXPECT_FALSE(restored["ok"]) << restored.dump();
            EXPECT_EQ(restored["error"],
                "Refusing restore outside the folder of its Recycle Bin (" + top + "): " + original);
            EXPECT_EQ(qf::test::read_text(trash + "/files/" + stored), "trashed");
            EXPECT_TRUE(fs::exists(trash + "/info/" + stored + ".trashinfo"));
            // A refused entry stays in the volume's trash, so the test removes both halves itself.
            fs::remove(trash + "/files/" + stored);
            fs::remove(trash + "/info/" + stored + ".trashinfo");
        } else {
            EXPECT_EQ(restored["paths"], Json({ original })) << restored.dump();
            EXPECT_EQ(qf::test::read_text(c.restored_at), "trashed");
            EXPECT_FALSE(fs::exists(trash + "/info/" + stored + ".trashinfo"));
        }
    }
    // These are the places where the refused entries would have landed.
    EXPECT_FALSE(fs::exists(root() / "escaped.txt"));
    EXPECT_FALSE(fs::exists(root() / "linked.txt"));
    EXPECT_FALSE(fs::exists(root() / "escaped-too.txt"));
}

TEST_F(Trash, DeletingATrashedItemForGoodRemovesItsRecord)
{
    file("old.txt", "o");
    file("box/inner", "i");
    ASSERT_EQ(remove({ at("old.txt"), at("box") })["paths"].size(), 2u);
    auto list = own_trash();
    ASSERT_EQ(list.size(), 2u);
    Json trashed = Json::array();
    for (auto const& item : list)
        trashed.push_back(item["recyclePath"]);
    auto gone = call("file_ops_delete_permanent", { { "paths", trashed } });
    EXPECT_EQ(gone["paths"].size(), 2u) << gone.dump();
    // A recyclePath has the form Trash/files/name, so two steps up lead to the trash folder, which
    // also holds info.
    auto info = fs::path(trashed[0].get<std::string>()).parent_path().parent_path() / "info";
    EXPECT_TRUE(fs::is_empty(info));
    EXPECT_EQ(own_trash().size(), 0u);
    auto listed = tool({ "trash-list" });
    EXPECT_EQ(own_lines(listed.out), "") << listed.err;
}
