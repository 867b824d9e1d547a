/*
 * Names drive kinds as text and hands out the one Linux host object.
 */
#include "platform/platform_adapter.h"

#include "platform/linux/linux_adapter.h"

namespace qf::platform {

char const* drive_kind_name(DriveKind kind)
{
    switch (kind) {
    case DriveKind::Fixed:
        return "fixed";
    case DriveKind::Removable:
        return "removable";
    case DriveKind::Remote:
        return "remote";
    case DriveKind::Cdrom:
        return "cdrom";
    case DriveKind::Ramdisk:
        return "ramdisk";
    case DriveKind::Unknown:
        // Breaking to the shared return also covers a value outside the enumeration.
        break;
    }
    return "unknown";
}

PlatformAdapter& platform_adapter()
{
    // Leaving the object on the heap keeps references usable during static destruction.
    static linux_host::LinuxPlatformAdapter* const host
        = new linux_host::LinuxPlatformAdapter(); // never destroyed
    return *host;
}

} // namespace qf::platform
