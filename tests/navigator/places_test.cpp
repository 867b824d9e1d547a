/*
 * Checks how the navigator turns typed paths, environment variables, a user-dirs file and mount
 * tables into places a user can open. Tests built on Places work below root(), which also serves
 * as the home folder, and set variables before calling the resolver that reads them. The network
 * test needs no fixture: it feeds text and lists to functions that return new lists.
 */
#include "common/json_full.h"
#include "fixture.h"
#include "navigator/places.h"

#include <gtest/gtest.h>

namespace {

using qf::test::nav_host;

using namespace qf::navigator;

class Places : public qf::test::IsolatedTest { };

TEST_F(Places, ParentOfHostAndWindowsPaths)
{
    std::vector<std::pair<std::string, std::optional<std::string>>> const cases {
        { "  C:\\Users\\me  ", "C:\\Users" }, { "C:\\", std::nullopt }, { "D:/a/b", "D:\\a" },
        { "\\\\server\\share\\dir", "\\\\server\\share" }, { "docs", std::nullopt }, { "/home/me/", "/home" },
        { "/home", "/" }, { "/", std::nullopt }, { "a/b/./", "a" }, { "./docs", "." }, { "/a/../b", "/a/.." }
    };
    for (auto const& [in, out] : cases) {
        auto parent = navigator_parent(nav_host(), in);
        ASSERT_TRUE(parent) << in;
        EXPECT_EQ(*parent, out) << in;
    }
    // Empty input is an error, not a path without a parent.
    EXPECT_EQ(navigator_parent(nav_host(), "").error().message, "Path must not be empty");
}

TEST_F(Places, ExpandsEnvironmentReferences)
{
    ::setenv("QFD_TEST_FOLDER", "/srv/data", 1);
    EXPECT_EQ(expand_path("%QFD_TEST_FOLDER%/x"), "/srv/data/x");
    // Names between percent signs match whatever their case, while an undefined one stays in the
    // text with both its signs.
    EXPECT_EQ(expand_path("%qfd_test_folder%"), "/srv/data");
    EXPECT_EQ(expand_path("%QFD_UNDEFINED_NAME%\\y"), "%QFD_UNDEFINED_NAME%\\y");
    EXPECT_EQ(expand_path(""), "");
    // This host's own forms: "$NAME" and "${NAME}", names matched exactly.
    ::setenv("QFD_TEST_HOME", "/home/ana", 1);
    // Both forms may occur in one string, and braces mark where a name ends, so docs can follow
    // directly. A reference that is undefined, unclosed or has no usable name stays as typed.
    for (auto const& [in, out] : std::vector<std::pair<std::string, std::string>> {
             { "$QFD_TEST_HOME/docs", "/home/ana/docs" },
             { "${QFD_TEST_HOME}docs", "/home/anadocs" },
             { "$QFD_TEST_HOME", "/home/ana" },
             { "%QFD_TEST_FOLDER%/$QFD_TEST_HOME", "/srv/data//home/ana" },
             { "$qfd_test_home/x", "$qfd_test_home/x" },
             { "$QFD_UNDEFINED_NAME/y", "$QFD_UNDEFINED_NAME/y" },
             { "${QFD_TEST_HOME", "${QFD_TEST_HOME" },
             { "a$/b$", "a$/b$" },
             { "price $5", "price $5" },
         })
        EXPECT_EQ(expand_path(in), out) << in;
}

TEST_F(Places, UserFoldersUnderHomeAndFromUserDirs)
{
    std::filesystem::create_directories(root() / "Documents");
    std::filesystem::create_directories(root() / "Bilder");
    std::filesystem::create_directories(root() / "elsewhere");
    qf::test::make_link("elsewhere", root() / "Videos");
    qf::test::make_link("gone", root() / "Music");
    // The file gives pictures a name other than the default, so finding Bilder shows that the
    // entry was read. Documents has no entry and must come from its default name under home.
    qf::test::write_text(root() / "config" / "user-dirs.dirs",
        "# written by xdg-user-dirs-update\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\nXDG_DESKTOP_DIR=\"$HOME/\"\n");
    ::setenv("OneDrive", (" " + (root() / "Documents" / "x").string() + " ").c_str(), 1);
    ::setenv("OneDriveConsumer", (root() / "Documents").string().c_str(), 1);
    // The variables are removed before the first assertion, because a failing ASSERT returns at
    // once and would skip that step.
    auto folders = resolve_user_folders(nav_host());
    ::unsetenv("OneDrive");
    ::unsetenv("OneDriveConsumer");
    ASSERT_TRUE(folders) << folders.error().message;
    auto home = root().string();
    EXPECT_EQ(folders->home, home);
    EXPECT_EQ(folders->documents, home + "/Documents");
    EXPECT_EQ(folders->pictures, home + "/Bilder");
    EXPECT_EQ(folders->desktop, std::nullopt); // switched off: set to home itself
    EXPECT_EQ(folders->videos, home + "/Videos"); // a link to a folder counts
    EXPECT_EQ(folders->music, std::nullopt); // a dangling link does not
    EXPECT_EQ(folders->downloads, std::nullopt);
    EXPECT_EQ(folders->onedrive, home + "/Documents"); // the first variable names no folder
    // The eight characters compared show that home is the first key.
    EXPECT_EQ(qf::dump_compact(user_folders_json(*folders)).substr(0, 8), R"({"home":)");
}

TEST_F(Places, DefaultPathFallsBackToTheRoot)
{
    // This folder is not created, so HOME names nothing that can be browsed and both resolvers
    // must fall back to "/".
    auto home = root() / "gone-home";
    ::setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(resolve_default_browse_path(nav_host()).value(), "/");
    auto folders = resolve_user_folders(nav_host());
    ASSERT_TRUE(folders);
    EXPECT_EQ(folders->home, "/");
}

TEST(NetworkShares, MountsMergeAndOrder)
{
    std::string mountinfo = "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
                            "40 1 0:40 / /mnt/docs rw,relatime shared:1 - cifs //Server/Docs rw,vers=3.0\n"
                            "41 1 0:41 / /mnt/my\\040media rw - nfs4 nas:/export/media rw\n"
                            "42 1 0:42 / /mnt/box rw - fuse.sshfs me@box: rw\n"
                            "43 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
    auto mounts = network_mounts_from_mountinfo(mountinfo);
    // Five mounts go in and three come out: proc and the local ext4 disk are not network mounts.
    ASSERT_EQ(mounts.size(), 3u);
    EXPECT_EQ(mounts[0].name, "Docs");
    EXPECT_EQ(mounts[0].path, "/mnt/docs");
    // The name comes from the end of the remote source, not from the mount point. The path has its
    // octal escape decoded: \040 is a blank.
    EXPECT_EQ(mounts[1].name, "media");
    EXPECT_EQ(mounts[1].path, "/mnt/my media");
    EXPECT_EQ(mounts[2].path, "/mnt/box");

    // Shares and computers end up in one list ordered by name without regard to case, hence Apex
    // before media.
    auto merged
        = merge_network_shares({ { "media", "\\\\nas\\media" }, { "nas", "\\\\nas" } }, { "NAS", "Apex" });
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[0].name, "Apex");
    EXPECT_EQ(merged[1].name, "media");
    EXPECT_EQ(merged[2].name, "nas"); // the mapped \\nas wins over the computer NAS
    // Equal names with different paths are not duplicates. They tie when case is ignored, so the
    // path decides, and \\a\x comes before \\b\X.
    auto cased = merge_network_shares({ { "x", "\\\\b\\X" }, { "X", "\\\\a\\x" } }, {});
    ASSERT_EQ(cased.size(), 2u);
    EXPECT_EQ(cased[0].path, "\\\\a\\x");
    EXPECT_EQ(qf::dump_compact(network_shares_json({})), "[]");
}

} // namespace
