#pragma once

// Version texts of releases: parsing, ordering and the release channel they belong to.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qf::app_update {

struct AppVersion {
    std::uint64_t major { 0 };
    std::uint64_t minor { 0 };
    std::uint64_t patch { 0 };
    std::optional<std::string> pre; // never empty when present
};

// "1.2.3", "v1.2", " 2 ", "1.2.3-beta.2+build.9"; nullopt for anything else.
std::optional<AppVersion> parse_app_version(std::string_view text);

// Semantic-version precedence; build metadata is already dropped by the parser.
std::strong_ordering compare_app_versions(AppVersion const& a, AppVersion const& b);

// "beta" when the text contains '-', else "stable".
std::string channel_for_version(std::string_view version);

} // namespace qf::app_update
