#pragma once

// The global-search engines: Everything (Windows), and the platform engine, which on this host is the
// locate database of plocate.

#include "discovery/everything_ipc.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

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

// The locate database named by QFD_LOCATE_DB, else plocate's system database.
std::filesystem::path locate_database_path();

// Searches file names in a plocate database: every word of the text must occur in the name (ASCII case
// ignored; "*" and "?" make a word a whole-name pattern). The words reach plocate as arguments after
// "--", never through a shell and never as options.
std::unique_ptr<DiscoveryEngine> make_locate_engine(std::filesystem::path database);

// True when the plocate program is installed.
bool locate_program_available();

} // namespace qf::discovery
