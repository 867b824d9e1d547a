#include "platform/platform_adapter.h"

#include "platform/linux/linux_adapter.h"

#include <atomic>

namespace qf::platform {

namespace {

std::atomic<RecycleBinAdapter*> g_recycle_bin { nullptr };
std::atomic<ShellClipboardAdapter*> g_shell_clipboard { nullptr };

} // namespace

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
        break;
    }
    return "unknown";
}

PlatformAdapter& platform_adapter()
{
    static linux_host::LinuxPlatformAdapter* const host
        = new linux_host::LinuxPlatformAdapter(); // never destroyed
    return *host;
}

void provide_recycle_bin_adapter(RecycleBinAdapter* adapter) { g_recycle_bin.store(adapter); }
void provide_shell_clipboard_adapter(ShellClipboardAdapter* adapter) { g_shell_clipboard.store(adapter); }
RecycleBinAdapter* provided_recycle_bin_adapter() { return g_recycle_bin.load(); }
ShellClipboardAdapter* provided_shell_clipboard_adapter() { return g_shell_clipboard.load(); }

} // namespace qf::platform
