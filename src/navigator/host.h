#pragma once

// What the navigator asks of the host: the canonical spelling of paths and the hidden-entry rule.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qf::navigator {

std::string normalize_path(std::string_view path);
std::string path_compare_key(std::string_view path);

// The hidden-entry rule of one folder: a name beginning with "." or listed in the folder's ".hidden" file.
// Built once per folder so a walk reads each ".hidden" file once.
class FolderHiddenRule {
public:
    explicit FolderHiddenRule(std::filesystem::path const& dir);
    bool is_hidden(std::string const& name) const;

private:
    std::vector<std::string> m_listed; // sorted
};

bool is_hidden(std::filesystem::path const& dir, std::string const& name);

} // namespace qf::navigator
