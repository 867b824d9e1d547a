#pragma once

// The flattened listing of a folder down to a number of levels.

#include "common/result.h"
#include "navigator/entries.h"
#include "navigator/host.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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

// One listed entry, kept small: its folder is shared with its siblings, its name sits in the result's one
// text of names, and its path and relative path are made from the folder and the name only when the
// answer is written.
struct DrillRow {
    static constexpr std::uint32_t NO_EXTRA = UINT32_MAX;
    size_t name_at { 0 }; // the name as answered (valid UTF-8): its offset in DrillListResult::names
    std::uint32_t name_size { 0 };
    std::uint64_t size { 0 };
    std::uint64_t modified_ms { 0 };
    std::uint32_t folder { 0 }; // index into DrillListResult::folders
    std::uint32_t extra { NO_EXTRA }; // index into DrillListResult::extras
    std::uint8_t depth { 0 };
    bool is_dir { false };
    bool is_link { false };
    bool has_modified { false };
    bool is_hidden { false }; // hidden on this host, listed because hidden entries are shown
};

struct DrillFolder {
    std::filesystem::path path; // as the walk joined it
    std::string relative; // the folder below the root, components joined by backslashes; empty for the root
};

struct DrillExtra {
    std::optional<std::string> raw_name; // the name's bytes when they are not valid UTF-8
    std::optional<std::string> link_target;
    // What the target is, or why it could not be reached, as the folder listing says it.
    std::optional<std::string> link_target_kind;
    std::optional<std::uint64_t> link_target_size;
    std::optional<std::string> link_target_error;
};

struct DrillListResult {
    std::string path;
    std::vector<DrillRow> rows; // in answer order: folders first, then names
    std::string names; // the rows' names one after another, in walk order
    std::vector<DrillFolder> folders;
    std::vector<DrillExtra> extras;
    std::uint64_t dir_count { 0 };
    std::uint64_t file_count { 0 };
    std::uint64_t source_dir_count { 0 };
    bool truncated { false };
    bool limit_reached { false };
    std::uint64_t visited { 0 };

    std::string_view name(DrillRow const& row) const
    {
        return std::string_view(names).substr(row.name_at, row.name_size);
    }
    // The rows as entry records, their paths in the host's spelling.
    std::vector<DrillEntry> entries(platform::PathRules const& rules) const;
};

// The entry limit and the visit budget for a requested limit.
std::pair<std::uint64_t, std::uint64_t> drill_limits(std::optional<std::uint64_t> limit);

Result<DrillListResult> drill_list_worker(NavigatorHost const& host, std::string const& path,
    std::uint32_t depth, bool show_hidden, std::optional<std::uint64_t> limit);

// The answer as compact JSON text, written row by row; the rows' paths in the host's spelling.
std::vector<std::uint8_t> drill_list_text(platform::PathRules const& rules, DrillListResult&& result);

} // namespace qf::navigator
