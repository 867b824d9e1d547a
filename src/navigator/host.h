#pragma once

// What the navigator asks of the host, through the platform adapter: the canonical spelling of paths,
// the home folder and the hidden-entry rule.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qf::navigator {

std::string normalize_path(std::string_view path);
std::string path_compare_key(std::string_view path);
std::optional<std::filesystem::path> host_home_dir();

// Whether the entry at `path` is hidden on this host (its metadata read without following links).
bool is_hidden(std::filesystem::path const& path);

// The hidden-entry rule while a walk reads one folder. The host's rule looks at the name and at the
// folder's ".hidden" list only (platform/linux/hidden.h), so a folder without that file asks the adapter
// about dot names alone instead of once per entry.
class FolderHiddenRule {
public:
    explicit FolderHiddenRule(std::filesystem::path dir);
    bool is_hidden(std::string const& name, unsigned mode) const;

private:
    std::filesystem::path m_dir;
    bool m_has_list { false };
};

} // namespace qf::navigator
