#pragma once

// Reading the target path of a Windows shell link (".lnk") file from its bytes. Only the link-info block
// is read (local base path with its common suffix, or a network share name with the suffix); a link that
// carries its target only as an item-ID list gives an empty target.

#include <optional>
#include <string>
#include <string_view>

namespace qf::platform::windows {

// nullopt when the bytes are no shell link; otherwise the target as UTF-8 text (possibly empty).
std::optional<std::string> shell_link_target(std::string_view bytes);

} // namespace qf::platform::windows
