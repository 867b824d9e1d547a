#pragma once

// What the running build is, and whether the release feed offers a newer version.

#include "common/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qf::platform {
class HttpClient;
}

namespace qf::app_update {

struct AppUpdateInfo {
    std::string current_version;
    std::string flavor;
    std::string target;
    std::string channel;
    bool install_supported { true };
};

struct RunningSidecar {
    std::string id;
    std::string pack_id;
    std::uint32_t pid { 0 };
};

struct UpdateStatus {
    std::string state; // "available" or "upToDate"
    std::string current_version;
    std::string version;
    std::string notes;
    std::string notes_url;
    std::string pub_date;
    std::string source_host;
    std::string manifest_url;
    std::vector<std::string> source_hosts;
    std::vector<RunningSidecar> running_sidecars;
    bool install_supported { true };
};

AppUpdateInfo app_update_status(std::string const& version);

// Fetches and verifies the feed of the version's channel and compares. `config_dir` (when known) holds the
// managed-dependency records whose started processes an installation would stop.
Result<UpdateStatus> check_update_worker(platform::HttpClient const& http, std::string const& version,
    std::optional<std::filesystem::path> const& config_dir);

std::vector<RunningSidecar> list_running_sidecars(std::optional<std::filesystem::path> const& config_dir);

// "Update to v{version}" when an update is available, else "Check for updates".
std::string tray_update_label(UpdateStatus const& status);

} // namespace qf::app_update
