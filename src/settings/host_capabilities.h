#pragma once

#include "platform/capabilities.h"

namespace qf::platform {
class HostInfo;
}

namespace qf::settings {

// Hands settings the host whose capabilities adjust the schema; `info` outlives every later read. Each
// program does this once at start, before any setting is read (the app's connect_host); a later call
// replaces it (tests hand in a fake that way).
void use_host_info(platform::HostInfo const& info);

// The capability record the host adjustment reads (the host's, with storeBuild false). Reading it before a
// host was handed in is a bug.
platform::PlatformCapabilities host_capabilities();
// The same without the facts that probe the desktop (shell icons, system tray answer false).
platform::PlatformCapabilities host_capabilities_without_probes();

} // namespace qf::settings
