/*
 * Declares the limits, answers and workers for inspecting one entry and changing its attributes. A
 * worker returns a plain struct or an error, and a separate function turns the struct into JSON.
 */
#pragma once

// Entry details: stat with bounded folder totals, and the read-only and hidden attributes.

#include "common/result.h"
#include "navigator/entries.h"
#include "navigator/host.h"

#include <string>

namespace qf::navigator {

// Whichever limit is reached first ends the totals walk; error items do not count towards this
// one.
constexpr std::uint64_t STAT_TOTALS_ENTRY_LIMIT = 80000;
constexpr std::int64_t STAT_TOTALS_TIME_LIMIT_MS = 2500;

struct NavStatResult {
    std::string name;
    std::string path;
    std::string kind;
    // Stays 0 for a folder and for a link whose target cannot be read.
    std::uint64_t size { 0 };
    std::optional<std::uint64_t> modified_ms;
    std::optional<std::uint64_t> created_ms;
    bool readonly { false };
    bool hidden { false };
    // The three totals are set together, and only when the path leads to a readable folder.
    std::optional<std::uint64_t> total_size;
    std::optional<std::uint64_t> file_count;
    std::optional<std::uint64_t> dir_count;
    bool total_size_truncated { false };
    std::optional<LinkInfo> link;
};

struct NavAttributes {
    bool readonly { false };
    bool hidden { false };
};

Result<NavStatResult> stat_worker(NavigatorHost const& host, std::string const& path);
Result<NavAttributes> read_attributes(NavigatorHost const& host, std::string const& path);
Result<NavAttributes> set_attributes_worker(
    NavigatorHost const& host, std::string const& path, bool readonly, bool hidden);

Json nav_stat_json(NavStatResult const& result);
Json nav_attributes_json(NavAttributes const& attributes);

} // namespace qf::navigator
