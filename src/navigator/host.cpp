#include "navigator/host.h"

#include "platform/platform_adapter.h"

#include <sys/stat.h>

namespace qf::navigator {

std::string normalize_path(std::string_view path)
{
    return platform::host<platform::PathRules>().normalize_path(path);
}

std::string path_compare_key(std::string_view path)
{
    return platform::host<platform::PathRules>().path_compare_key(path);
}

std::optional<std::filesystem::path> host_home_dir()
{
    return platform::host<platform::HostInfo>().home_dir();
}

bool is_hidden(std::filesystem::path const& path)
{
    std::error_code ec;
    auto status = std::filesystem::symlink_status(path, ec);
    return platform::host<platform::FileSystemHost>().is_hidden(path, status);
}

FolderHiddenRule::FolderHiddenRule(std::filesystem::path dir)
    : m_dir(std::move(dir))
{
    std::error_code ec;
    m_has_list = std::filesystem::exists(std::filesystem::symlink_status(m_dir / ".hidden", ec));
}

bool FolderHiddenRule::is_hidden(std::string const& name, unsigned mode) const
{
    if (!m_has_list && (name.empty() || name[0] != '.'))
        return false;
    auto status = std::filesystem::file_status(S_ISDIR(mode) ? std::filesystem::file_type::directory
            : S_ISLNK(mode)                                  ? std::filesystem::file_type::symlink
                                                             : std::filesystem::file_type::regular,
        static_cast<std::filesystem::perms>(mode & 07777));
    return platform::host<platform::FileSystemHost>().is_hidden(m_dir / name, status);
}

} // namespace qf::navigator
