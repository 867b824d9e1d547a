#pragma once

// The in-folder search: a query line of name terms and filters (kind, extension, size, modification day)
// tested against every entry below a folder, with bounded work.

#include "common/result.h"
#include "navigator/entries.h"
#include "navigator/host.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qf::navigator {

constexpr std::uint64_t SEARCH_VISIT_LIMIT = 20000;
constexpr size_t SEARCH_HIT_LIMIT = 400;

enum class CompareOp { Equal, Greater, GreaterOrEqual, Less, LessOrEqual };

struct SearchQuery {
    std::vector<std::string> terms; // as typed
    std::vector<std::string> kinds;
    std::vector<std::string> extensions;
    std::vector<std::pair<CompareOp, std::uint64_t>> sizes;
    // Day starts in milliseconds since 1970; signed, so a day before 1970 compares as what it is.
    std::vector<std::pair<CompareOp, std::int64_t>> dates;
};

struct NavSearchResult {
    std::string path;
    std::string query;
    std::vector<NavEntry> entries;
    bool truncated { false };
};

std::pair<CompareOp, std::string> parse_compare_op(std::string_view value);
std::int64_t days_from_civil(std::int32_t year, unsigned month, unsigned day);
bool wildcard_match(std::u32string_view text, std::u32string_view pattern);
std::u32string to_u32(std::string_view utf8);

// `now_ms` is the system clock's time for "today" and "yesterday".
SearchQuery parse_search_query(std::string_view trimmed_query, std::int64_t now_ms);
std::optional<std::uint64_t> parse_size_value(std::string_view value); // after the comparison
std::optional<std::int64_t> parse_date_value(std::string_view value, std::int64_t now_ms);

bool entry_matches(SearchQuery const& query, NavEntry const& entry, std::string const& lower_name);
// The extension of a file name: after its last dot, none for ".." or a name whose only dot leads it.
std::optional<std::string_view> name_extension(std::string_view name);

Result<NavSearchResult> search_walk(
    NavigatorHost const& host, std::string const& path, std::string const& query, bool show_hidden);

Json nav_search_json(NavSearchResult&& result);

} // namespace qf::navigator
