#pragma once

namespace qf::platform {
class NativeSearch;
class PathRules;
} // namespace qf::platform

namespace qf::settings {
class Store;
}

namespace qf::discovery {

// What discovery uses of the host (all outlive the commands): its search engine, its path rules for the
// exclusion list, and the settings store that keeps the list.
struct DiscoveryHost {
    platform::NativeSearch const& search;
    platform::PathRules const& rules;
    settings::Store const& settings;
};

} // namespace qf::discovery
