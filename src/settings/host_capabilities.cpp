#include "settings/host_capabilities.h"

#include "platform/platform_adapter.h"

namespace qf::settings {

platform::PlatformCapabilities host_capabilities()
{
    return platform::host<platform::HostInfo>().capabilities();
}

} // namespace qf::settings
