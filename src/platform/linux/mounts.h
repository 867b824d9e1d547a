#pragma once

// Volumes of this host from the kernel's mount table: real block devices and network file systems.

#include "platform/platform_adapter.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qf::platform::linux_host {

struct MountEntry {
    unsigned major { 0 };
    unsigned minor { 0 };
    std::string root; // the folder of the file system that is mounted
    std::string mount_point;
    std::string fs_type;
    std::string source;
};

// Lines of /proc/self/mountinfo; malformed lines are skipped, octal escapes ("\040") decoded.
std::vector<MountEntry> parse_mountinfo(std::string_view text);

// What drive listing asks the system besides the mount table.
class DriveProbe {
public:
    virtual ~DriveProbe() = default;
    virtual bool is_dir(std::string const& path) const = 0;
    virtual bool is_removable(unsigned major, unsigned minor) const = 0;
    virtual std::string label(unsigned major, unsigned minor) const = 0;
};

// The kind of a mount, nullopt for pseudo file systems that are not listed.
std::optional<DriveKind> drive_kind_of(MountEntry const& mount, DriveProbe const& probe);

// "/" first, then the other volumes by mount point; local roots that are not readable folders are left out.
std::vector<DriveInfo> drives_from_mounts(std::vector<MountEntry> const& mounts, DriveProbe const& probe);

// The mount point that holds an absolute path: the longest mount point that is a prefix of it.
std::string mount_point_of(std::string const& absolute_path, std::vector<MountEntry> const& mounts);

// Server names of the network file systems mounted here ("//server/share", "server:/export",
// "user@server:path"), sorted bytewise without duplicates.
std::vector<std::string> network_servers(std::vector<MountEntry> const& mounts);

// The system's probe: stat, /sys/dev/block, /dev/disk/by-label.
DriveProbe const& system_drive_probe();

std::vector<MountEntry> read_system_mounts();

} // namespace qf::platform::linux_host
