#pragma once

// The query and reply records of Everything's IPC interface (WM_COPYDATA payloads), as pure code.

#include "common/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qf::platform::windows {

constexpr std::uint32_t EVERYTHING_QUERY_COPYDATA_ID = 2; // dwData of the query
constexpr std::uint32_t EVERYTHING_REPLY_COPYDATA_ID = 1; // dwData Everything puts on its answer

struct EverythingHit {
    std::string name;
    std::string path; // full path, "/" as separator
    bool is_dir { false };
};

struct EverythingPage {
    std::vector<EverythingHit> hits;
    std::uint64_t total_count { 0 };
    std::uint64_t offset { 0 };
};

// The query record: reply window, reply id 1, flags 0, offset, maximum, then the text as UTF-16LE + NUL.
std::vector<std::uint8_t> build_everything_query(
    std::uint32_t reply_window, std::string_view text, std::uint32_t max_results, std::uint32_t offset);

// Parses a reply block; errors "Everything IPC reply too small" and "Everything IPC reply truncated".
Result<EverythingPage> parse_everything_reply(std::uint8_t const* data, size_t size);

} // namespace qf::platform::windows
