/*
 * Runs the rename, create, shortcut and template operations on real files and compares both the
 * answer and what is then on disk. A refused operation still counts as an answered command: the
 * refusal is in the answer's ok, error and errorCode fields, so the tests read those. Most steps
 * go through the fixture's call, while a few use the functions directly to choose arguments
 * themselves. Within a test, later steps rely on the files and trash items that earlier ones left.
 */
#include "file_ops/entries.h"
#include "fixture.h"
#include "platform/windows/shell_link.h"
#include "preview_bridge/link_info.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace qf::file_ops;
using qf::Json;
namespace fs = std::filesystem;

namespace {

class Entries : public qf::test::FileOpsTest {
protected:
    // Without a third argument "replace" is sent as null, which counts as no.
    Json rename(std::string const& path, std::string const& name, Json replace = nullptr)
    {
        return call("file_ops_rename", { { "path", path }, { "newName", name }, { "replace", replace } });
    }
    // Uses lstat, so a link would give its own number and not its target's. The entry must exist,
    // as the result is read in any case.
    ino_t inode(std::string const& relative)
    {
        struct stat st;
        ::lstat(at(relative).c_str(), &st);
        return st.st_ino;
    }
};

} // namespace

TEST_F(Entries, RenameRulesAndCaseOnlyNamesOfOtherFiles)
{
    file("a.txt", "a");
    file("A.TXT", "other");
    // On a case-sensitive file system A.TXT is another file: it is not overwritten as "the same entry".
    auto clash = rename(at("a.txt"), "A.TXT");
    EXPECT_EQ(clash["error"], "A file named 'A.TXT' already exists");
    EXPECT_EQ(clash["errorParams"], (Json { { "name", "A.TXT" } }));
    EXPECT_EQ(content("A.TXT"), "other");

    file("b.txt", "b");
    // With replace the old b.txt gives way, and its name now holds the content of a.txt.
    auto replaced = rename(at("a.txt"), "b.txt", true);
    EXPECT_EQ(replaced["paths"], Json({ at("b.txt") }));
    EXPECT_EQ(content("b.txt"), "a");
    EXPECT_FALSE(present("a.txt"));

    folder("dir");
    // A file does not replace a folder even when asked to. The text differs between the two calls:
    // it says folder with replace, and file without it.
    EXPECT_EQ(rename(at("b.txt"), "dir", true)["error"], "A folder named 'dir' already exists");
    EXPECT_EQ(rename(at("b.txt"), "dir")["error"], "A file named 'dir' already exists");
    // Dots and blanks at the end are part of a name here.
    EXPECT_EQ(rename(at("b.txt"), "c.txt. ")["paths"], Json({ at("c.txt. ") }));
    // The root has no parent folder to be renamed in, so it has a refusal of its own.
    EXPECT_EQ(rename("/", "x")["error"], "Cannot rename a root path");
    EXPECT_EQ(rename(at("nope"), "x")["errorCode"], "path_missing");
}

TEST_F(Entries, ReplacingRenameOfAFolderSwapsAtomically)
{
    folder("newdir");
    file("newdir/inside", "1");
    file("target", "old file");
    // Taken before the rename: the same number afterwards shows that the folder itself was moved,
    // not copied and deleted.
    auto before = inode("newdir");
    auto result = rename(at("newdir"), "target", true);
    EXPECT_TRUE(result["ok"]) << result.dump();
    EXPECT_EQ(inode("target"), before);
    EXPECT_EQ(content("target/inside"), "1");
    EXPECT_FALSE(present("newdir"));
    // A folder may take the place of a file, although the reverse is refused, and the answer names
    // what had to give way.
    EXPECT_EQ(result["replaced"], Json({ at("target") }));
}

TEST_F(Entries, NamesWithBlanksAreKeptAndWhatARenameReplacesGoesToTheTrash)
{
    file("c ", "c blank");
    file("c", "c plain");
    // The name left as it was renames nothing: "c " stays "c ", and "c" is untouched.
    auto same = rename(at("c "), "c ");
    // Nothing changed, yet the answer still lists the entry; only "replaced" is left out.
    EXPECT_EQ(same["paths"], Json({ at("c ") })) << same.dump();
    EXPECT_EQ(same.contains("replaced"), false);
    EXPECT_EQ(content("c "), "c blank");
    EXPECT_EQ(content("c"), "c plain");
    // "c " and "c" are two names, so this is a real clash and not a rename to itself.
    EXPECT_EQ(rename(at("c "), "c")["errorCode"], "name_exists");

    file("b ", "b blank");
    file("b", "b plain");
    auto replaced = rename(at("b "), "b", true);
    EXPECT_EQ(replaced["paths"], Json({ at("b") })) << replaced.dump();
    EXPECT_EQ(replaced["replaced"], Json({ at("b") }));
    EXPECT_EQ(content("b"), "b blank");
    EXPECT_FALSE(present("b "));
    // The old "b" lies in the trash under its own name and path, so its undo brings it back.
    auto trash = own_trash();
    ASSERT_EQ(trash.size(), 1u) << trash.dump();
    EXPECT_EQ(trash[0]["name"], "b");
    EXPECT_EQ(trash[0]["originalPath"], at("b"));
    // recyclePath leads to the trashed file itself, so its old content can be read there.
    EXPECT_EQ(qf::test::read_text(trash[0]["recyclePath"].get<std::string>()), "b plain");
    // Undo takes two steps in this order: the renamed file first gives "b" free, and then the old
    // "b" can return to its place.
    EXPECT_TRUE(rename(at("b"), "b ")["ok"]);
    EXPECT_EQ(call("file_ops_restore", { { "paths", { at("b") } } })["paths"], Json({ at("b") }));
    EXPECT_EQ(content("b "), "b blank");
    EXPECT_EQ(content("b"), "b plain");
    // Restoring also takes the item out of the trash list.
    EXPECT_EQ(own_trash(), Json::array());
}

TEST_F(Entries, CreationIsExclusive)
{
    file("taken", "keep");
    auto file_result = call("file_ops_create_file", { { "parent", at("") }, { "name", "taken" } });
    EXPECT_EQ(file_result["errorCode"], "name_exists");
    EXPECT_EQ(content("taken"), "keep");
    // The link's target does not exist. Creation must treat the link itself as a taken name, since
    // an ordinary open would follow it and create "elsewhere".
    fs::create_symlink(at("elsewhere"), at("dangling"));
    EXPECT_FALSE(call("file_ops_create_file", { { "parent", at("") }, { "name", "dangling" } })["ok"]);
    EXPECT_FALSE(present("elsewhere")); // never created through the link
    // The message speaks of a file because that is what holds the name, although a folder was
    // asked for.
    EXPECT_EQ(call("file_ops_create_dir", { { "parent", at("") }, { "name", "taken" } })["error"],
        "A file named 'taken' already exists");
    EXPECT_EQ(call("file_ops_create_file", { { "parent", at("gone") }, { "name", "x" } })["errorCode"],
        "path_missing");
    // Blanks at both ends of a new name are kept.
    EXPECT_EQ(call("file_ops_create_dir", { { "parent", at("") }, { "name", " New folder " } })["paths"],
        Json({ at(" New folder ") }));
    EXPECT_TRUE(fs::is_directory(at(" New folder ")));
}

TEST_F(Entries, ShortcutsFollowThePolicyAndAreShellLinks)
{
    file("report.pdf");
    auto made
        = call("file_ops_create_shortcuts", { { "sources", { at("report.pdf") } }, { "destDir", at("") } });
    EXPECT_EQ(made["paths"], Json({ at("report.pdf - Shortcut.lnk") }));
    // With no policy given, a taken name leads to a second link marked " - Copy", and the first
    // one stays.
    auto again
        = call("file_ops_create_shortcuts", { { "sources", { at("report.pdf") } }, { "destDir", at("") } });
    EXPECT_EQ(again["paths"], Json({ at("report.pdf - Shortcut - Copy.lnk") }));
    auto skipped = call("file_ops_create_shortcuts",
        { { "sources", { at("report.pdf") } }, { "destDir", at("") }, { "conflict", "skip" } });
    // Skipping is a success with nothing made, so the list is empty and ok is true.
    EXPECT_EQ(skipped["paths"], Json::array());
    EXPECT_TRUE(skipped["ok"]);
    auto failed = call("file_ops_create_shortcuts",
        { { "sources", { at("report.pdf"), at("missing") } }, { "destDir", at("") } });
    // One missing source is enough for an error. There is no code to look up, so the text itself
    // carries the path.
    EXPECT_EQ(failed["error"], "Path does not exist: " + at("missing"));
    EXPECT_TRUE(failed["errorCode"].is_null());
    // Replace overwrites the old link, which goes to the trash.
    auto replaced = call("file_ops_create_shortcuts",
        { { "sources", { at("report.pdf") } }, { "destDir", at("") }, { "conflict", "replace" } });
    EXPECT_EQ(replaced["replaced"], Json({ at("report.pdf - Shortcut.lnk") })) << replaced.dump();
    auto trash = own_trash();
    ASSERT_EQ(trash.size(), 1u);
    EXPECT_EQ(trash[0]["originalPath"], at("report.pdf - Shortcut.lnk"));
    // A bad destination folder is a failure without a code too.
    for (auto const& dest : { at("gone"), at("report.pdf") }) {
        // One destination does not exist and the other is a file; both are refused in the same
        // way.
        auto refused
            = call("file_ops_create_shortcuts", { { "sources", { at("report.pdf") } }, { "destDir", dest } });
        EXPECT_FALSE(refused["ok"]) << dest;
        EXPECT_TRUE(refused["errorCode"].is_null()) << refused.dump();
        EXPECT_TRUE(refused["errorParams"].is_null()) << refused.dump();
    }

    // Without a trash to take it, what held the name (maybe a file of the user's) stays beside it, and the
    // answer says where.
    file("sub/report.pdf - Shortcut.lnk", "the user's own");
    // Called directly so that the last argument, the trash, can be null.
    auto kept = create_shortcuts(
        qf::test::host_rules(), { at("report.pdf") }, at("sub"), ConflictPolicy::Replace, nullptr);
    ASSERT_TRUE(kept.ok) << kept.error.value_or("");
    EXPECT_TRUE(kept.replaced.empty());
    ASSERT_EQ(kept.kept_replaced.size(), 1u);
    // Each pair holds the path that was asked for, then the place where its old content now lies.
    EXPECT_EQ(kept.kept_replaced[0].first, at("sub/report.pdf - Shortcut.lnk"));
    EXPECT_EQ(kept.kept_replaced[0].second, at("sub/report.pdf - Shortcut (replaced).lnk"));
    EXPECT_EQ(content("sub/report.pdf - Shortcut (replaced).lnk"), "the user's own");
    EXPECT_EQ(content("sub/report.pdf - Shortcut.lnk").substr(0, 4), std::string("\x4C\0\0\0", 4));

    auto bytes = content("report.pdf - Shortcut.lnk");
    ASSERT_GT(bytes.size(), 0x4Cu);
    // A shell link begins with its header size, 0x4C or 76 bytes, little-endian. The 16 bytes of
    // the class id follow, at 4 to 19.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x4C\0\0\0", 4));
    EXPECT_EQ(static_cast<unsigned char>(bytes[4]), 0x01); // the shell link class id
    EXPECT_EQ(static_cast<unsigned char>(bytes[19]), 0x46);
    EXPECT_NE(bytes.find(at("report.pdf")), std::string::npos); // the local base path
    // The program's own readers take what it writes.
    EXPECT_EQ(qf::platform::windows::shell_link_target(bytes), at("report.pdf"));
    auto parsed = qf::preview_bridge::parse_shell_link(bytes);
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(*parsed, at("report.pdf"));
}

// A source of the longest name gets a shortcut whose name fits: the source's name is shortened, never the
// mark or the extension.
TEST_F(Entries, ShortcutsOfSourcesWithTheLongestNamesHaveNamesThatFit)
{
    // 251 + 4 = 255 bytes, the usual limit for a name. The first mark takes 15 of them and leaves
    // 240 for the source's name; the second takes 22 and leaves 233.
    auto name = std::string(251, 's') + ".pdf";
    file(name);
    // Both rounds make the same call; the second finds the first link's name taken and so gets the
    // " - Copy" mark.
    for (auto const& mark : { " - Shortcut.lnk", " - Shortcut - Copy.lnk" }) {
        auto made = call("file_ops_create_shortcuts", { { "sources", { at(name) } }, { "destDir", at("") } });
        ASSERT_TRUE(made["ok"]) << made.dump();
        auto made_name = fs::path(made["paths"][0].get<std::string>()).filename().string();
        EXPECT_TRUE(made_name.ends_with(mark)) << made_name;
        EXPECT_LE(made_name.size(), 255u);
        // Only the link's own name is shortened; its target keeps the full one.
        EXPECT_EQ(qf::platform::windows::shell_link_target(content(made_name)), at(name));
    }
}

TEST_F(Entries, TemplatesComeFromTheTemplatesFolder)
{
    EXPECT_EQ(new_file_templates(qf::test::host_rules()).size(), 1u); // no folder: the text document alone
    EXPECT_EQ(new_file_templates(qf::test::host_rules())[0].default_name, "New Text Document.txt");
    // Two files share the extension in different case, and one has none at all.
    qf::test::write_text(root() / "Templates" / "Spreadsheet.ODS", "");
    qf::test::write_text(root() / "Templates" / "another.ods", "");
    qf::test::write_text(root() / "Templates" / "Markdown.md", "");
    qf::test::write_text(root() / "Templates" / "noext", "");
    auto list = call("file_ops_new_templates");
    // Each extension appears once and in lower case; ods takes its label from Spreadsheet.ODS, not
    // from another.ods. The file without an extension gives no entry, and the text document is
    // gone now that the folder has templates.
    EXPECT_EQ(list,
        (Json { { { "extension", "md" }, { "label", "Markdown" }, { "defaultName", "New md file.md" } },
            { { "extension", "ods" }, { "label", "Spreadsheet" }, { "defaultName", "New ods file.ods" } } }));
}
