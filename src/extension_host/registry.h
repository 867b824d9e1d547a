#pragma once

// What the extension host knows about installed packs: the configuration folder it loaded from, one status
// per installed pack, and the contributions of every valid pack.
//
// Three cells, each behind its own mutex. Whoever holds both registry locks takes the status
// registry first and the contributions registry second; the folder's lock is never held with another.

#include "common/result.h"
#include "extension_host/manifest.h"

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qf::extension_host {

enum class PackState { Installed, Enabled, Disabled, Crashed };

std::string_view pack_state_name(PackState state);

struct PackStatus {
    std::string id;
    std::string name;
    std::string version;
    PackState state { PackState::Installed };
    std::vector<PackPermission> permissions;
    std::string install_path;
    std::optional<std::string> last_error;
};

using StatusMap = std::map<std::string, PackStatus>;
using ContributionsMap = std::map<std::string, FeaturePackContributions>;

struct HostCounts {
    size_t installed { 0 };
    size_t enabled { 0 };
    size_t crashed { 0 };
};

// One per program: the composition root builds it and hands it to the extension host and to the subsystems
// that read the packs (tests build their own).
class PackRegistry {
public:
    // The configuration folder, once the start-up load has set it.
    Result<std::filesystem::path> dir() const;
    void set_dir(std::filesystem::path folder);

    // Copies of all statuses, by id in byte order.
    std::vector<PackStatus> list_pack_statuses();

    // Runs fn under the status registry's lock (alone).
    void with_statuses(std::function<void(StatusMap&)> const& fn);
    // Runs fn under the contributions registry's lock (alone).
    void with_contributions(std::function<void(ContributionsMap&)> const& fn);
    // Runs fn under both locks, status registry first.
    void with_both_registries(std::function<void(StatusMap&, ContributionsMap&)> const& fn);

    // The contributions of the enabled packs with their pack identity, side navigation and configuration
    // rows sorted by order then id, search entries by id then route.
    FeaturePackContributions snapshot_enabled_contributions();

    HostCounts host_counts();

private:
    mutable std::mutex m_dir_mutex; // Guards m_dir.
    std::optional<std::filesystem::path> m_dir;
    std::mutex m_status_mutex; // Guards m_statuses; taken before m_contributions_mutex.
    StatusMap m_statuses;
    std::mutex m_contributions_mutex; // Guards m_contributions.
    ContributionsMap m_contributions;
};

} // namespace qf::extension_host
