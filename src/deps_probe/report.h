#pragma once

// The dependency checklist: the machine's probes, run side by side, and the managed-dependency records
// projected onto the rows.

#include "deps_probe/probes.h"
#include "deps_probe/records.h"

#include <filesystem>
#include <optional>

namespace qf::deps_probe {

// What the report examines; the defaults are this host's, tests replace them.
struct ProbeEnvironment {
    std::function<platform::PlatformCapabilities()> capabilities;
    std::function<bool()> has_native_preview;
    std::function<std::vector<platform::DetectedApp>()> terminals;
    std::function<std::vector<platform::DetectedApp>()> open_tools;
    std::function<QuickLookOutcome()> quicklook_status;
    std::vector<std::filesystem::path> library_dirs;
    GatewayHealthSource gateway_health;
};

// The host's parts the default environment asks (they outlive it), and the file gateway's health.
struct ProbeHost {
    platform::HostInfo const& info;
    platform::HostServices const& services;
    platform::Programs const& programs;
    GatewayHealthSource gateway_health;
};

ProbeEnvironment host_probe_environment(ProbeHost host);

// Rows of the machine, in report order. A probe that throws is passed on (after every thread is joined).
DepsProbeReport probe_dependencies(ProbeEnvironment const& environment);

// Adds or updates the rows of the knowledge service, the tool gateway and the file gateway from their
// records. Without a configuration folder nothing changes; a listing error is one line on stderr.
void project_managed_rows(DepsProbeReport& report, std::optional<std::filesystem::path> const& config_dir);

// Both stages; the fallback report (no rows, one required missing) when a probe failed.
DepsProbeReport build_deps_probe_report(
    ProbeEnvironment const& environment, std::optional<std::filesystem::path> const& config_dir);

DepsProbeReport fallback_report();

} // namespace qf::deps_probe
