#pragma once

// Folder listing, including the disk shares of a bare network host written as \\host.

#include "common/result.h"
#include "navigator/entries.h"

#include <string>
#include <vector>

namespace qf::navigator {

struct NavListResult {
    std::string path;
    std::vector<NavEntry> entries;
    std::uint64_t dir_count { 0 };
    std::uint64_t file_count { 0 };
};

constexpr int NET_VIEW_DEADLINE_SECS = 8;

Result<NavListResult> list_directory_worker(std::string const& path, bool show_hidden);

// The host of a bare network host path (\\host with nothing but backslashes after it), else empty.
std::string bare_network_host(std::string_view trimmed);

// A link's target (a relative one joined to the link's folder and made absolute); the path itself when it
// is no link.
Result<std::filesystem::path> follow_link_path(std::filesystem::path const& path);

Json nav_list_json(NavListResult&& result);

} // namespace qf::navigator
