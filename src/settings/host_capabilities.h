#pragma once

#include "platform/capabilities.h"

namespace qf::settings {

// The capability record the host adjustment reads (the platform adapter's, with storeBuild false).
platform::PlatformCapabilities host_capabilities();

} // namespace qf::settings
