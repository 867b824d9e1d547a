/*
 * Turns the kernel's mount table into a list of volumes, a list of network servers and a lookup
 * from a path to its mount point. The text is read once and parsed into entries, and the other
 * functions work on those entries without reading the table again. The order of the entries
 * matters, because a later mount on the same point hides an earlier one. Questions that only the
 * live system can answer go through the DriveProbe interface, so the selection logic also runs on
 * a made-up table with a substitute probe.
 */
#include "platform/linux/mounts.h"

#include "common/file_io.h"
#include "common/text.h"

#include <algorithm>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <system_error>

namespace qf::platform::linux_host {

namespace {

// udev writes names of /dev/disk/by-label with "\x20"-style escapes.
std::string unescape_hex(std::string_view name)
{
    std::string out;
    auto hex = hex_digit_value;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Only a complete escape is decoded: "My\x20Disk" gives 2 * 16 + 0 = 32, a space. A
        // cut-off or non-hex sequence is copied as it stands, backslash included.
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && hex(name[i + 2]) >= 0
            && hex(name[i + 3]) >= 0) {
            out += static_cast<char>(hex(name[i + 2]) * 16 + hex(name[i + 3]));
            // Three here and one from the loop header step over the four characters of the escape.
            i += 3;
            continue;
        }
        out += name[i];
    }
    return out;
}

bool starts_with(std::string_view text, std::string_view prefix)
{
    // substr clamps to the length of the text, so a text shorter than the prefix compares unequal
    // instead of reading past its end.
    return text.substr(0, prefix.size()) == prefix;
}

class SystemDriveProbe : public DriveProbe {
public:
    bool is_dir(std::string const& path) const override
    {
        struct stat st { };
        return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }

    bool is_removable(unsigned major, unsigned minor) const override
    {
        std::error_code ec;
        // The entry is a symbolic link such as "8:1"; resolving it gives the real device folder,
        // without which parent_path() below would not be the disk.
        auto device = std::filesystem::canonical(
            "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor), ec);
        if (ec)
            return false;
        // A partition has no "removable" of its own: its disk is the parent folder.
        for (auto const& folder : { device, device.parent_path() }) {
            auto text = read_file_if_exists(folder / "removable");
            // The first "removable" file that can be read decides, so a whole disk is answered by
            // its own folder and the parent is not asked.
            if (text && *text)
                return !(*text)->empty() && (**text)[0] == '1';
        }
        return false;
    }

    std::string label(unsigned major, unsigned minor) const override
    {
        std::error_code ec;
        // A missing folder sets ec and ends the loop at once, which leaves the volume without a
        // label.
        for (std::filesystem::directory_iterator it("/dev/disk/by-label", ec), end; !ec && it != end;
             it.increment(ec)) {
            struct stat st { };
            // stat follows the link to the device node, and st_rdev is the number of the device
            // that node stands for; st_dev would be the file system holding the node.
            if (::stat(it->path().c_str(), &st) == 0 && S_ISBLK(st.st_mode) && ::major(st.st_rdev) == major
                && ::minor(st.st_rdev) == minor)
                return unescape_hex(it->path().filename().string());
        }
        return {};
    }
};

} // namespace

std::vector<MountEntry> parse_mountinfo(std::string_view text)
{
    std::vector<MountEntry> out;
    std::istringstream lines { std::string(text) };
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> parts;
        for (std::string part; fields >> part;)
            parts.push_back(part);
        // id parent major:minor root mount-point options [optional...] - fs-type source super-options
        auto dash = std::find(parts.begin(), parts.end(), "-");
        // Six fixed fields come first, so the dash is at index 6 or later, and the type and source
        // must follow it. "29 1 8:2 / / rw - ext4 /dev/sda2 rw" has the dash at 6 and four parts
        // from there on, so it passes.
        if (parts.size() < 7 || dash == parts.end() || dash - parts.begin() < 6 || parts.end() - dash < 3)
            continue;
        MountEntry entry;
        auto colon = parts[2].find(':');
        if (colon == std::string::npos)
            continue;
        // stoul throws on text that is not a number or is out of range; such a line is skipped and
        // the rest of the table is kept.
        try {
            entry.major = static_cast<unsigned>(std::stoul(parts[2].substr(0, colon)));
            entry.minor = static_cast<unsigned>(std::stoul(parts[2].substr(colon + 1)));
        } catch (...) {
            continue;
        }
        // Decoding has to come after the split: a space in a mount point is written "\040", and
        // decoding it earlier would break the path into two fields.
        entry.root = decode_octal_escapes(parts[3]);
        entry.mount_point = decode_octal_escapes(parts[4]);
        entry.fs_type = decode_octal_escapes(*(dash + 1));
        entry.source = decode_octal_escapes(*(dash + 2));
        out.push_back(std::move(entry));
    }
    return out;
}

// The order of the tests matters. Network types come first because a source such as
// "server:/export" would fail the "/dev/" test, and the probe is asked only for what remains, a
// local block device.
std::optional<DriveKind> drive_kind_of(MountEntry const& mount, DriveProbe const& probe)
{
    static std::set<std::string> const network { "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs",
        "ceph", "glusterfs", "fuse.glusterfs", "fuse.sshfs", "sshfs", "davfs", "fuse.davfs2", "fuse.rclone",
        "9p" };
    auto const& type = mount.fs_type;
    if (network.count(type))
        return DriveKind::Remote;
    if (type == "iso9660" || type == "udf")
        return DriveKind::Cdrom;
    if (!starts_with(mount.source, "/dev/") || type == "squashfs")
        return std::nullopt; // proc, sysfs, tmpfs, overlay, cgroup, images of packages, ...
    if (starts_with(mount.source, "/dev/ram") || starts_with(mount.source, "/dev/zram"))
        return DriveKind::Ramdisk;
    return probe.is_removable(mount.major, mount.minor) ? DriveKind::Removable : DriveKind::Fixed;
}

std::vector<DriveInfo> drives_from_mounts(std::vector<MountEntry> const& mounts, DriveProbe const& probe)
{
    std::vector<DriveInfo> out;
    std::set<std::string> seen;
    bool have_root = false;
    for (auto const& mount : mounts) {
        auto kind = drive_kind_of(mount, probe);
        bool is_root = mount.mount_point == "/";
        // The root stays even when its file system is not a listed kind, for instance an overlay
        // root; it is then shown as Fixed.
        if (!kind && !is_root)
            continue;
        if (!seen.insert(mount.mount_point).second) {
            // Mounted over: the later mount is the one that shows; replace the earlier entry.
            std::erase_if(out, [&](DriveInfo const& d) { return d.path == mount.mount_point; });
        }
        auto k = kind.value_or(DriveKind::Fixed);
        bool local = k == DriveKind::Fixed || k == DriveKind::Removable || k == DriveKind::Unknown;
        // Only local kinds are checked with stat, which can block for a long time on a network
        // mount whose server does not answer.
        if (local && !probe.is_dir(mount.mount_point)) {
            // Forgetting the path lets a later mount on the same point be treated as new.
            seen.erase(mount.mount_point);
            continue; // a file bound over a file, or a mount point that cannot be read
        }
        DriveInfo drive;
        drive.path = mount.mount_point;
        drive.kind = k;
        // A root kept without a kind of its own gets no label lookup, since its device number
        // belongs to no listed volume.
        if (kind && (k == DriveKind::Fixed || k == DriveKind::Removable))
            drive.label = probe.label(mount.major, mount.minor);
        // Set only after the folder check, so a root that was dropped above is still replaced by
        // the fallback entry.
        have_root = have_root || is_root;
        out.push_back(std::move(drive));
    }
    if (!have_root)
        out.push_back(DriveInfo { "", "/", "", DriveKind::Fixed }); // the file-system root is always there
    std::sort(out.begin(), out.end(), [](DriveInfo const& a, DriveInfo const& b) {
        if ((a.path == "/") != (b.path == "/"))
            return a.path == "/";
        return a.path < b.path;
    });
    return out;
}

std::string mount_point_of(std::string const& absolute_path, std::vector<MountEntry> const& mounts)
{
    std::string best = "/";
    for (auto const& mount : mounts) {
        auto const& point = mount.mount_point;
        // Only a longer match can replace the current one, so the order of the mounts does not
        // matter.
        if (point.size() <= best.size() || absolute_path.compare(0, point.size(), point) != 0)
            continue;
        // The prefix must end at a path separator: "/mnt/data" is a textual prefix of
        // "/mnt/database", but the next character is "b", so it is rejected.
        if (absolute_path.size() == point.size() || absolute_path[point.size()] == '/')
            best = point;
    }
    return best;
}

std::vector<std::string> network_servers(std::vector<MountEntry> const& mounts)
{
    // These answers do not affect the result, because drive_kind_of decides Remote before it asks
    // the probe.
    class NoProbe : public DriveProbe {
        bool is_dir(std::string const&) const override { return false; }
        bool is_removable(unsigned, unsigned) const override { return false; }
        std::string label(unsigned, unsigned) const override { return {}; }
    } const no_probe;
    std::vector<std::string> names;
    for (auto const& mount : mounts) {
        if (drive_kind_of(mount, no_probe) != DriveKind::Remote)
            continue;
        std::string const& source = mount.source;
        std::string server;
        if (source.rfind("//", 0) == 0) {
            // For "//server/share" the next slash is at 8, so 6 characters from index 2 give
            // "server"; without a second slash the rest is taken.
            auto end = source.find('/', 2);
            server = source.substr(2, end == std::string::npos ? std::string::npos : end - 2);
        } else if (source.rfind("[", 0) == 0 && source.find(']') != std::string::npos) {
            // This must come before the colon test, since the address has colons of its own:
            // "[fe80::1]:/export" gives "fe80::1".
            server = source.substr(1, source.find(']') - 1); // an IPv6 address
        } else if (auto colon = source.find(':'); colon != std::string::npos) {
            server = source.substr(0, colon);
            if (auto at = server.rfind('@'); at != std::string::npos)
                server = server.substr(at + 1);
        }
        server = trim(server);
        if (!server.empty())
            names.push_back(server);
    }
    std::sort(names.begin(), names.end());
    // unique removes only neighbouring duplicates, so it depends on the sort before it.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

DriveProbe const& system_drive_probe()
{
    // Built on first use and shared from then on, so callers may keep the reference.
    static SystemDriveProbe const probe;
    return probe;
}

std::vector<MountEntry> read_system_mounts()
{
    auto text = read_file_if_exists("/proc/self/mountinfo");
    // A read error and an absent file both give an empty table, for which drives_from_mounts still
    // lists "/".
    if (!text || !*text)
        return {};
    return parse_mountinfo(**text);
}

} // namespace qf::platform::linux_host
