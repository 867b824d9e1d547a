#pragma once

// The host parts the navigator asks, handed in where its commands are registered: the canonical spelling
// of paths, the home folder, the volumes and the hidden-entry rule.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qf::platform {
class FileSystemHost;
class HostInfo;
class PathRules;
} // namespace qf::platform

namespace qf::navigator {

// References to the host's parts; they outlive every navigator call that is given them.
struct NavigatorHost {
    platform::PathRules const& rules;
    platform::HostInfo const& info;
    platform::FileSystemHost const& files;

    std::string normalize_path(std::string_view path) const;
    std::optional<std::filesystem::path> home_dir() const;
    // Whether the entry at `path` is hidden on this host (its metadata read without following links).
    bool is_hidden(std::filesystem::path const& path) const;
};

// The hidden-entry rule while a walk reads one folder. The host's rule looks at the name and at the
// folder's ".hidden" list only (platform/linux/hidden.h), so a folder without that file asks the host
// about dot names alone instead of once per entry.
class FolderHiddenRule {
public:
    FolderHiddenRule(platform::FileSystemHost const& files, std::filesystem::path dir);
    bool is_hidden(std::string const& name, unsigned mode) const;

private:
    platform::FileSystemHost const* m_files;
    std::filesystem::path m_dir;
    bool m_has_list { false };
};

} // namespace qf::navigator
