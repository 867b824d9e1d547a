#pragma once

// Hidden entries on this host: a name that starts with "." or is listed in its folder's ".hidden" file.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qf::platform::linux_host {

// The names of a ".hidden" file: one per line, blank lines ignored.
std::vector<std::string> parse_hidden_list(std::string_view text);

bool is_hidden_entry(std::filesystem::path const& path);

} // namespace qf::platform::linux_host
