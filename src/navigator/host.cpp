/*
 * Passes the navigator's questions on to the host's parts; for a folder walk, the ".hidden" list
 * is probed once at construction and each name is then judged from its mode.
 */
#include "navigator/host.h"

#include "platform/platform_adapter.h"

#include <sys/stat.h>

namespace qf::navigator {

std::string NavigatorHost::normalize_path(std::string_view path) const { return rules.normalize_path(path); }

std::optional<std::filesystem::path> NavigatorHost::home_dir() const { return info.home_dir(); }

bool NavigatorHost::is_hidden(std::filesystem::path const& path) const
{
    std::error_code ec;
    auto status = std::filesystem::symlink_status(path, ec);
    return files.is_hidden(path, status);
}

FolderHiddenRule::FolderHiddenRule(platform::FileSystemHost const& files, std::filesystem::path dir)
    : m_files(&files)
    , m_dir(std::move(dir))
{
    std::error_code ec;
    // A failed probe gives an unknown status, which counts as no list.
    m_has_list = std::filesystem::exists(std::filesystem::symlink_status(m_dir / ".hidden", ec));
}

bool FolderHiddenRule::is_hidden(std::string const& name, unsigned mode) const
{
    // Without a list, "notes.txt" is answered here, while ".git" still goes to the host.
    if (!m_has_list && (name.empty() || name[0] != '.'))
        return false;
    // Built from the caller's mode, sparing another metadata call; 0100644 becomes a regular file
    // with 0644.
    auto status = std::filesystem::file_status(S_ISDIR(mode) ? std::filesystem::file_type::directory
            : S_ISLNK(mode)                                  ? std::filesystem::file_type::symlink
                                                             : std::filesystem::file_type::regular,
        static_cast<std::filesystem::perms>(mode & 07777));
    return m_files->is_hidden(m_dir / name, status);
}

} // namespace qf::navigator
