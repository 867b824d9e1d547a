#pragma once

// The parent of a Windows path by the Windows component rules: prefixes (C:, \\server\share, \\?\C:,
// \\?\UNC\server\share, \\.\name), "\" and "/" as separators (only "\" after a verbatim prefix), empty and
// "." components dropped, ".." kept as an ordinary component.

#include <optional>
#include <string>
#include <string_view>

namespace qf::platform::windows {

// nullopt when the path has no parent or its parent is empty.
std::optional<std::string> windows_parent_path(std::string_view path);

} // namespace qf::platform::windows
