#include "navigator/host.h"

#include "platform/platform_adapter.h"

namespace qf::navigator {

std::string normalize_path(std::string_view path)
{
    return platform::platform_adapter().normalize_path(path);
}

std::string path_compare_key(std::string_view path)
{
    return platform::platform_adapter().path_compare_key(path);
}

std::optional<std::filesystem::path> host_home_dir() { return platform::platform_adapter().home_dir(); }

bool is_hidden(std::filesystem::path const& path)
{
    std::error_code ec;
    auto status = std::filesystem::symlink_status(path, ec);
    return platform::platform_adapter().is_hidden(path, status);
}

} // namespace qf::navigator
