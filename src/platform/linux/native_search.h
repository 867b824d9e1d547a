#pragma once

// Whole-disk search through the locate database (plocate) when one is installed.

#include "platform/platform_adapter.h"

#include <filesystem>
#include <vector>

namespace qf::platform::linux_host {

// The databases to search: those listed in LOCATE_PATH, then the system's, each only when it exists.
std::vector<std::filesystem::path> locate_databases();

bool locate_available();
NativeSearchStatus locate_status();

// Every word of the query must match (case-insensitively) the name, or the whole path when the word has
// a "/". Hits are paged by offset and maximum; the total counts all matches.
Result<NativeSearchPage> locate_search(
    std::string_view query, std::uint32_t max_results, std::uint32_t offset);

} // namespace qf::platform::linux_host
