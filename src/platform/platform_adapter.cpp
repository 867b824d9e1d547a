#include "platform/platform_adapter.h"

#include "platform/linux/linux_adapter.h"

#include <atomic>
#include <type_traits>

namespace qf::platform {

namespace {

std::atomic<PlatformAdapter*> g_test_adapter { nullptr };
std::atomic<RecycleBinAdapter*> g_recycle_bin { nullptr };
std::atomic<ShellClipboardAdapter*> g_shell_clipboard { nullptr };

// The part each test has put in place of the host's.
template<class Part> std::atomic<Part*> g_test_part { nullptr };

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
    if (auto* adapter = g_test_adapter.load())
        return *adapter;
    static linux_host::LinuxPlatformAdapter* const host
        = new linux_host::LinuxPlatformAdapter(); // never destroyed
    return *host;
}

void set_platform_adapter_for_tests(PlatformAdapter* adapter) { g_test_adapter.store(adapter); }

template<class Part> Part& host()
{
    static_assert(std::is_base_of_v<Part, PlatformAdapter>);
    if (auto* part = g_test_part<Part>.load())
        return *part;
    return platform_adapter();
}

template<class Part> void set_host_part_for_tests(Part* part) { g_test_part<Part>.store(part); }

#define QF_HOST_PART(Part)                                                                                   \
    template Part& host<Part>();                                                                             \
    template void set_host_part_for_tests<Part>(Part*);
QF_HOST_PART(PathRules)
QF_HOST_PART(HostInfo)
QF_HOST_PART(FileSystemHost)
QF_HOST_PART(Programs)
QF_HOST_PART(DesktopApps)
QF_HOST_PART(ShellImages)
QF_HOST_PART(NativeSearch)
QF_HOST_PART(HostServices)
#undef QF_HOST_PART

void provide_recycle_bin_adapter(RecycleBinAdapter* adapter) { g_recycle_bin.store(adapter); }
void provide_shell_clipboard_adapter(ShellClipboardAdapter* adapter) { g_shell_clipboard.store(adapter); }
RecycleBinAdapter* provided_recycle_bin_adapter() { return g_recycle_bin.load(); }
ShellClipboardAdapter* provided_shell_clipboard_adapter() { return g_shell_clipboard.load(); }

} // namespace qf::platform
