#include "settings/host_capabilities.h"

namespace qf::settings {

// Until the host adapter's implementation is linked in, these are the values the Linux layer reports for
// the flags the settings read.
platform::PlatformCapabilities host_capabilities()
{
    platform::PlatformCapabilities caps;
    caps.os = "linux";
    caps.arch = "x86_64";
    caps.primary_modifier = "ctrl";
    caps.path_separator = "/";
    caps.native_open_with_dialog = true;
    caps.registry_autostart = false;
    caps.native_autostart = true;
    caps.store_build = false;
    caps.system_tray = true;
    caps.global_search_engine = "none";
    caps.quick_look_preview = false;
    caps.peek_preview = false;
    return caps;
}

} // namespace qf::settings
