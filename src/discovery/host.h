#pragma once

namespace qf::platform {
class NativeSearch;
class PathRules;
} // namespace qf::platform

namespace qf::discovery {

// What discovery uses of the host (both outlive the commands): its search engine, and its path rules for
// the exclusion list.
struct DiscoveryHost {
    platform::NativeSearch const& search;
    platform::PathRules const& rules;
};

} // namespace qf::discovery
