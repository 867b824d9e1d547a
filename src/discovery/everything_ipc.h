#pragma once

// The client of Everything's IPC window. This host has no such window (Everything runs on Windows only), so
// the client always finds none and answers as it does when Everything is not running; the records it
// would exchange are in platform/windows/everything_records.h.

#include "common/result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qf::discovery {

struct EngineStatus {
    bool available { false };
    std::string detail;
};

struct DiscoveryHit {
    std::string name;
    std::string path; // "/" as separator
    bool is_dir { false };
};

struct DiscoveryPage {
    std::vector<DiscoveryHit> hits;
    std::uint64_t total_count { 0 };
    std::uint64_t offset { 0 };
};

EngineStatus everything_status();
Result<DiscoveryPage> everything_ipc_query(
    std::string const& text, std::uint32_t max_results, std::uint32_t offset);

} // namespace qf::discovery
