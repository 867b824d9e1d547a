#pragma once

// The global-search engines: Everything (Windows), and the platform engine of the host adapter, which on
// this host searches the locate database of plocate.

#include "discovery/everything_ipc.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qf::platform {
class NativeSearch;
} // namespace qf::platform

namespace qf::discovery {

enum class DiscoveryEngineKind : std::uint8_t {
    Everything = 0,
    Spotlight = 1,
    FallbackIndex = 2,
    HostIndex = 3
};

char const* engine_display_name(DiscoveryEngineKind kind);

class DiscoveryEngine {
public:
    virtual ~DiscoveryEngine() = default;
    virtual DiscoveryEngineKind kind() const = 0;
    virtual EngineStatus status() const = 0;
    virtual Result<DiscoveryPage> query(
        std::string const& text, std::uint32_t max_results, std::uint32_t offset) const = 0;
};

std::unique_ptr<DiscoveryEngine> make_everything_engine();

// The host's own global search (`search`, which outlives the engine): on this host the locate database.
std::unique_ptr<DiscoveryEngine> make_platform_engine(platform::NativeSearch const& search);

// The engine of this process: the platform engine when the host offers a global search or its search
// program is installed (its status then tells what is missing), otherwise Everything.
std::unique_ptr<DiscoveryEngine> choose_discovery_engine(platform::NativeSearch const& search);

} // namespace qf::discovery
