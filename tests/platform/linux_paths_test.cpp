/*
 * These tests cover path text, mounts, hidden names and file permissions as the Linux adapter sees
 * them. Drive listing is checked twice: fixture text goes through parse_mountinfo and on to
 * drives_from_mounts with a FakeProbe in place of the file system, and then the machine's own
 * mount table is read. Results on the real table depend on the machine, so that test asserts only
 * general properties or compares with mount_point_of. The hidden-name and mode tests write their
 * own files into temporary folders.
 */
#include "platform/linux/hidden.h"
#include "platform/linux/linux_adapter.h"
#include "platform/linux/mounts.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace {

using qf::platform::DriveKind;
using qf::platform::linux_host::LinuxPlatformAdapter;
namespace host = qf::platform::linux_host;

TEST(LinuxPaths, PosixTextKeepsSlashesWindowsAndUriTextKeepTheirRules)
{
    LinuxPlatformAdapter adapter;
    struct Case {
        char const* in;
        char const* out;
    };
    Case const cases[] = {
        { "  /home/ann/", "/home/ann" },
        // A name may end with blanks here: the end of a POSIX path is never trimmed.
        { "/tmp/t2 ", "/tmp/t2 " },
        { " \t/tmp/dir /", "/tmp/dir " },
        { "/home/ann/  ", "/home/ann/  " },
        { " rel ", " rel " },
        { " C:/Users/x/ ", "C:\\Users\\x" },
        { " //server/share ", "\\\\server\\share" },
        { "/", "/" },
        { "/srv//data//", "/srv//data" }, // inner repeats stay
        { "/data/a\\b/", "/data/a\\b" }, // "\" is an ordinary character
        { "relative/dir/", "relative/dir" },
        { "", "" },
        { " \t ", "" },
        { "C:/Users/x/", "C:\\Users\\x" },
        { "C:folder/", "C:folder" },
        { "//server/share/", "\\\\server\\share" },
        { "zolt://local/dir//", "zolt://local/dir" },
        { "qfd://guide", "qfd://guide" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(adapter.normalize_path(c.in), c.out) << "input [" << c.in << "]";

    // Keys for POSIX paths keep their case, while a path with a drive letter still compares
    // without regard to case or slash direction, even on this host.
    EXPECT_NE(adapter.path_compare_key("/Home/Ann"), adapter.path_compare_key("/home/ann"));
    EXPECT_EQ(adapter.path_compare_key("/home/ann/"), "/home/ann");
    EXPECT_EQ(adapter.path_compare_key("C:\\Users\\ABC\\"), adapter.path_compare_key("c:/users/abc"));
    EXPECT_EQ(adapter.path_separator(), '/');
    EXPECT_FALSE(adapter.case_insensitive_paths());
}

// Answers the questions of drives_from_mounts from sets the test fills, so no real disk is
// consulted. Devices are keyed by their (major, minor) pair, and one that was not entered is fixed
// and has an empty label.
class FakeProbe : public host::DriveProbe {
public:
    std::set<std::string> dirs;
    std::set<std::pair<unsigned, unsigned>> removable;
    std::map<std::pair<unsigned, unsigned>, std::string> labels;
    // Mutable because is_dir is const; it records each path asked about, which lets a test prove
    // that some paths were never asked about.
    mutable std::set<std::string> probed;

    bool is_dir(std::string const& path) const override
    {
        probed.insert(path);
        return dirs.count(path) > 0;
    }
    bool is_removable(unsigned major, unsigned minor) const override
    {
        return removable.count({ major, minor }) > 0;
    }
    std::string label(unsigned major, unsigned minor) const override
    {
        auto it = labels.find({ major, minor });
        return it == labels.end() ? "" : it->second;
    }
};

TEST(LinuxDrives, MountTableFixture)
{
    // The third field is the device pair, the fourth the root inside that file system and the
    // fifth the mount point. The number of optional fields before the lone "-" varies from none to
    // two here, so type and source can only be found relative to that dash. "\040" is an octal
    // escape for a blank.
    char const* fixture = "22 1 0:21 / /sys rw,relatime shared:7 - sysfs sysfs rw\n"
                          "23 1 0:22 / /proc rw - proc proc rw\n"
                          "26 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
                          "27 26 0:25 / /run rw - tmpfs tmpfs rw,size=100k\n"
                          "28 26 8:17 / /media/ann/USB\\040KEY rw shared:9 master:2 - vfat /dev/sdb1 rw\n"
                          "29 26 0:40 / /mnt/nas rw - nfs4 nas.local:/export rw\n"
                          "30 26 0:41 / /mnt/share rw - cifs //fileserver/share rw\n"
                          "31 26 11:0 / /media/cd ro - iso9660 /dev/sr0 ro\n"
                          "32 26 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro\n"
                          "33 26 8:2 /etc/hosts /etc/hosts rw - ext4 /dev/sda2 rw\n"
                          "34 26 8:3 / /home rw - ext4 /dev/sda3 rw\n"
                          "35 26 8:4 / /srv/gone rw - ext4 /dev/sda4 rw\n"
                          "garbage line\n"
                          "36 26 0:50 / /overlay rw - overlay overlay rw\n";
    auto mounts = host::parse_mountinfo(fixture);
    // Fourteen lines go in and "garbage line" is dropped without failing the rest. This is an
    // ASSERT because an element is indexed next.
    ASSERT_EQ(mounts.size(), 13u);
    EXPECT_EQ(mounts[4].mount_point, "/media/ann/USB KEY");

    FakeProbe probe;
    probe.dirs = { "/", "/media/ann/USB KEY", "/home" }; // /etc/hosts is a file, /srv/gone unreadable
    probe.removable = { { 8, 17 } };
    probe.labels = { { { 8, 17 }, "USB KEY" }, { { 8, 3 }, "home" } };
    auto drives = host::drives_from_mounts(mounts, probe);

    std::vector<std::string> got;
    for (auto const& d : drives)
        got.push_back(d.path + "|" + qf::platform::drive_kind_name(d.kind) + "|" + d.label + "|" + d.letter);
    // The result is ordered by path, not by table position: "/home" comes late in the fixture but
    // second here. Kernel file systems, tmpfs, overlay and the squashfs image are left out, as are
    // the two mounts the probe does not know as folders. The letter is empty, hence the closing
    // bar.
    EXPECT_EQ(got,
        (std::vector<std::string> { "/|fixed||", "/home|fixed|home|", "/media/ann/USB KEY|removable|USB KEY|",
            "/media/cd|cdrom||", "/mnt/nas|remote||", "/mnt/share|remote||" }));
    // Network and optical mounts are never touched (a sleeping server would stall the listing).
    EXPECT_EQ(
        probe.probed.count("/mnt/nas") + probe.probed.count("/mnt/share") + probe.probed.count("/media/cd"),
        0u);

    EXPECT_EQ(host::network_servers(mounts), (std::vector<std::string> { "fileserver", "nas.local" }));
    auto more = host::parse_mountinfo("40 1 0:60 / /mnt/a rw - fuse.sshfs ann@nas.local:/data rw\n"
                                      "41 1 0:61 / /mnt/b rw - cifs //NAS/other rw\n"
                                      "42 1 0:62 / /mnt/c rw - nfs [fe80::1]:/x rw\n");
    // User names and the brackets around an IPv6 address are stripped. The order is by byte value,
    // so upper case "NAS" comes first.
    EXPECT_EQ(host::network_servers(more), (std::vector<std::string> { "NAS", "fe80::1", "nas.local" }));

    EXPECT_EQ(host::mount_point_of("/media/ann/USB KEY/photos/a.jpg", mounts), "/media/ann/USB KEY");
    // "/home" is a textual prefix of "/homework" but not a parent folder, so the match has to end
    // at a slash or at the end of the path.
    EXPECT_EQ(host::mount_point_of("/homework", mounts), "/");
    EXPECT_EQ(host::mount_point_of("/home", mounts), "/home");
}

TEST(LinuxDrives, RealMountTableAndFreeSpace)
{
    LinuxPlatformAdapter adapter;
    auto drives = adapter.list_drives();
    ASSERT_FALSE(drives.empty());
    EXPECT_EQ(drives.front().path, "/");
    for (auto const& d : drives) {
        EXPECT_EQ(d.letter, "");
        EXPECT_EQ(d.path.front(), '/');
        // rfind with position 0 tests only the start of the string, so a result of 0 would mean
        // the path begins with "/proc".
        EXPECT_NE(d.path.rfind("/proc", 0), 0u);
    }

    auto root = adapter.disk_space("/");
    ASSERT_TRUE(root) << root.error().message;
    EXPECT_EQ(root->path, "/");
    EXPECT_GT(root->total_bytes, 0u);
    EXPECT_LE(root->free_bytes, root->total_bytes);

    auto folder = qf::test::make_temp_dir("space");
    // The last folder does not exist; the answer must come from the volume that would hold it.
    auto inside = adapter.disk_space(folder.string() + "/not-yet-there/");
    ASSERT_TRUE(inside) << inside.error().message;
    EXPECT_EQ(inside->path, host::mount_point_of(folder.string(), host::read_system_mounts()));

    // The link only crosses volumes where /dev/shm is a mount of its own, so the check is skipped
    // elsewhere. The text of the path lies in the temporary folder, so the right answer needs the
    // link resolved first.
    if (host::mount_point_of("/dev/shm", host::read_system_mounts()) == "/dev/shm") {
        std::filesystem::create_directory_symlink("/dev/shm", folder / "shm"); // a link into another volume
        auto linked = adapter.disk_space((folder / "shm" / "x").string());
        ASSERT_TRUE(linked);
        EXPECT_EQ(linked->path, "/dev/shm");
    }

    for (auto const* none : { "relative/dir", "", "d:/data", "\\\\server\\share", "zolt://x/y" }) {
        auto answer = adapter.disk_space(none);
        ASSERT_FALSE(answer) << none;
        EXPECT_EQ(answer.error().message, "Path has no volume root");
    }
}

TEST(LinuxHidden, DotNamesAndTheFoldersHiddenList)
{
    LinuxPlatformAdapter adapter;
    auto dir = qf::test::make_temp_dir("hidden");
    qf::test::write_text(dir / ".profile", "");
    qf::test::write_text(dir / "shown.txt", "");
    qf::test::write_text(dir / "secret.txt", "");
    // The same default status goes into each call, so the answers can differ only through the name
    // and the list.
    std::filesystem::file_status status;
    EXPECT_TRUE(adapter.is_hidden(dir / ".profile", status));
    EXPECT_FALSE(adapter.is_hidden(dir / "secret.txt", status));

    // The list mixes a CRLF ending, an empty line and a name with no file behind it; "secret.txt"
    // must match without its carriage return. Names match whole, so "secret" stays visible.
    qf::test::write_text(dir / ".hidden", "secret.txt\r\n\nsnap\n");
    EXPECT_TRUE(adapter.is_hidden(dir / "secret.txt", status));
    EXPECT_TRUE(adapter.is_hidden(dir / "snap", status));
    EXPECT_FALSE(adapter.is_hidden(dir / "shown.txt", status));
    EXPECT_FALSE(adapter.is_hidden(dir / "secret", status));

    qf::test::write_text(dir / ".hidden", "shown.txt\n"); // a changed list is read again
    EXPECT_TRUE(adapter.is_hidden(dir / "shown.txt", status));
    EXPECT_FALSE(adapter.is_hidden(dir / "secret.txt", status));
}

TEST(LinuxFileMode, PermissionBitsOnly)
{
    LinuxPlatformAdapter adapter;
    auto file = qf::test::make_temp_dir("mode") / "tool";
    qf::test::write_text(file, "#!/bin/sh\n");
    // No mode given counts as success.
    EXPECT_TRUE(adapter.set_file_mode(file, std::nullopt));
    ASSERT_TRUE(adapter.set_file_mode(file, 04755));
    struct stat st { };
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask 07777 keeps the set-id and sticky bits in the comparison, so a leaked 04000 would
    // show up as 04755 instead of 0755.
    EXPECT_EQ(st.st_mode & 07777, 0755u); // never set-user-id from an outside archive
    auto missing = adapter.set_file_mode(file.parent_path() / "missing", 0644);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message.find("(os error 2)"), std::string::npos);
}

} // namespace
