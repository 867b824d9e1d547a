#pragma once

// The flattened listing of a folder down to a number of levels.

#include "common/result.h"
#include "navigator/entries.h"

#include <optional>
#include <string>
#include <vector>

namespace qf::navigator {

constexpr unsigned DRILL_MAX_DEPTH = 5;
constexpr std::uint64_t DRILL_DEFAULT_LIMIT = 2000;
constexpr std::uint64_t DRILL_MAX_LIMIT = 20000;
constexpr std::uint64_t DRILL_MIN_VISIT_BUDGET = 20000;

struct DrillEntry {
    NavEntry entry; // with `path` always set
    std::string relative_path;
    unsigned depth { 0 };
};

struct DrillListResult {
    std::string path;
    std::vector<DrillEntry> entries;
    std::uint64_t dir_count { 0 };
    std::uint64_t file_count { 0 };
    std::uint64_t source_dir_count { 0 };
    bool truncated { false };
    bool limit_reached { false };
    std::uint64_t visited { 0 };
};

// The entry limit and the visit budget for a requested limit.
std::pair<std::uint64_t, std::uint64_t> drill_limits(std::optional<std::uint64_t> limit);

bool cmp_drill_entries(DrillEntry const& a, DrillEntry const& b);

Result<DrillListResult> drill_list_worker(
    std::string const& path, std::uint32_t depth, bool show_hidden, std::optional<std::uint64_t> limit);

Json drill_list_json(DrillListResult const& result);

} // namespace qf::navigator
