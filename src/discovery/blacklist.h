#pragma once

// The exclusion list of the global search: folders whose contents never show in its hits. The discovery
// state keeps one list in memory; its persistent form is the setting "core.discoveryBlacklist".

#include "common/json.h"
#include "discovery/everything_ipc.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qf::platform {
class PathRules;
}

namespace qf::settings {
class SettingReader;
}

namespace qf::discovery {

// Entries and hits are compared in the host's normal form of paths (`rules`).
std::string normalize_blacklist_path(platform::PathRules const& rules, std::string_view path);
// The list in memory, read and replaced from any thread.
class DiscoveryBlacklist {
public:
    // Stores the normalised, non-empty entries without ASCII-case duplicates (first form wins).
    std::vector<std::string> set(platform::PathRules const& rules, std::vector<std::string> const& paths);
    std::vector<std::string> current() const;

    // Replaces the list with the string elements of the setting's value; a value that is not an array (or
    // none at all) gives an empty list. `value` is nullopt when the settings could not be loaded: then the
    // list stays as it was.
    void load_from(platform::PathRules const& rules, std::optional<Json> const& value);

    // Reads "core.discoveryBlacklist" through `settings`; a failure leaves the list as it was.
    void load(platform::PathRules const& rules, settings::SettingReader const& settings);

private:
    mutable std::mutex m_mutex; // Guards m_list.
    std::vector<std::string> m_list;
};

std::vector<DiscoveryHit> filter_hits_by_blacklist(platform::PathRules const& rules,
    std::vector<DiscoveryHit> hits, std::vector<std::string> const& blacklist);

} // namespace qf::discovery
