#pragma once

// Visit statistics: how often and when each folder was opened, at most 200 records in "visit-stats.json"
// in the configuration folder, and the ranked quick-access list drawn from them. Each read–change–write
// holds the store's lock.

#include "common/result.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qf::platform {
class PathRules;
}

namespace qf::favorites {

struct VisitItem {
    std::string path;
    std::uint64_t open_count { 1 };
    std::uint64_t last_opened_at { 0 };
    bool is_dir { false };

    bool operator==(VisitItem const&) const = default;
};

struct VisitStatsDocument {
    std::vector<VisitItem> visits;
};

inline constexpr size_t MAX_VISITS = 200;
inline constexpr size_t QUICK_ACCESS_SIZE = 12;

std::filesystem::path visit_stats_file(std::filesystem::path const& config_dir);

// Store operations; the caller holds the lock. A missing file is written empty first.
Result<VisitStatsDocument> load_visit_stats(std::filesystem::path const& config_dir);
Result<void> save_visit_stats(std::filesystem::path const& config_dir, std::vector<VisitItem> const& visits);

struct RecordOutcome {
    VisitStatsDocument document;
    std::string path;
    std::uint64_t open_count { 0 };
};

Result<VisitStatsDocument> get_visit_stats(std::filesystem::path const& config_dir);
// Paths are matched by the host's `paths`.
Result<RecordOutcome> record_visit(platform::PathRules const& paths, std::filesystem::path const& config_dir,
    std::string_view path, bool is_dir, std::uint64_t now);
Result<VisitStatsDocument> remove_visit(
    platform::PathRules const& paths, std::filesystem::path const& config_dir, std::string_view path);
Result<VisitStatsDocument> clear_visit_stats(std::filesystem::path const& config_dir);

// Score = open count + a recency bonus of up to 10 that fades to 0 over 30 days; highest first, then
// latest visit, then path bytes. At most 12 records.
std::vector<VisitItem> rank_quick_access(std::vector<VisitItem> visits, std::uint64_t now);
Result<std::vector<VisitItem>> quick_access(std::filesystem::path const& config_dir, std::uint64_t now);

} // namespace qf::favorites
