#include "settings/host_capabilities.h"

#include "common/result.h"
#include "platform/platform_adapter.h"

#include <atomic>

namespace qf::settings {

namespace {

// Set once at process start, read by every settings load from any thread.
std::atomic<platform::HostInfo const*> s_host_info { nullptr };

} // namespace

void use_host_info(platform::HostInfo const& info) { s_host_info.store(&info); }

platform::PlatformCapabilities host_capabilities()
{
    auto const* info = s_host_info.load();
    QF_CHECK(info, "settings read before the program handed in its host");
    return info->capabilities();
}

platform::PlatformCapabilities host_capabilities_without_probes()
{
    auto const* info = s_host_info.load();
    QF_CHECK(info, "settings read before the program handed in its host");
    return info->capabilities_without_probes();
}

} // namespace qf::settings
