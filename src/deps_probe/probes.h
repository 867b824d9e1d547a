#pragma once

// The probes of the dependency checklist: each examines one outside component and answers its row. They
// only read (paths, environment, other subsystems' detection) and never fail: what they cannot find or
// check becomes the row's status and texts.

#include "common/result.h"
#include "deps_probe/records.h"
#include "platform/platform_adapter.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qf::platform {
class HttpClient;
}

namespace qf::settings {
class SettingReader;
}

namespace qf::deps_probe {

struct GatewayHealth {
    bool ok { false };
    std::string base_url;
    std::optional<std::string> error;
    std::optional<std::uint64_t> backends;
};

// The file gateway's health as the remote-storage subsystem reports it (with its cache), handed in by the
// program.
using GatewayHealthSource = std::function<GatewayHealth()>;

// ZOLT_GATEWAY_URL, VITE_ZOLT_GATEWAY_URL, the setting power.zoltGatewayUrl, "http://127.0.0.1:18787".
std::string file_gateway_base_url(settings::SettingReader const& settings);
// A direct request over `http` to "{base}/health" with a 2 s limit, without the remote-storage cache.
GatewayHealth direct_file_gateway_health(platform::HttpClient const& http, std::string const& base_url);

DepsProbeItem file_gateway_row(GatewayHealth const& health);

// ZOLT_RCLONE_EXE / RCLONE_EXE (a file, or a name on PATH), else rclone on PATH; the error explains.
Result<std::filesystem::path> resolve_rclone_exe();
DepsProbeItem probe_rclone();

enum class QuickLookOutcome { PipePresent, ProcessWithoutPipe, NotRunning, Undetermined };
std::optional<DepsProbeItem> probe_quicklook(bool native_preview, bool windows_quicklook,
    std::function<QuickLookOutcome()> const& status,
    std::function<void(std::chrono::milliseconds)> const& pause);

std::optional<DepsProbeItem> probe_powertoys_peek(bool peek_capable);

// Chrome, Chromium and Edge profiles "Default", "Profile 1", "Profile 2" below the user's configuration
// folder ($XDG_CONFIG_HOME, else ~/.config).
DepsProbeItem probe_browser_bookmarks();

DepsProbeItem probe_terminals(std::vector<platform::DetectedApp> const& terminals);
DepsProbeItem probe_editors(std::vector<platform::DetectedApp> const& tools);

// The web view runtime that hosts the interface here: the WebKitGTK 4.1 library in the library folders.
DepsProbeItem probe_webview_runtime(std::vector<std::filesystem::path> const& library_dirs);
std::vector<std::filesystem::path> default_library_dirs();

DepsProbeItem ai_addon_row();

} // namespace qf::deps_probe
