#pragma once

#include <span>
#include <string>
#include <string_view>

namespace qf::shell {

// The faces the page's interface font stack names for this host, in its order (ui/src/theme/tokens.css,
// the rule for Linux): the web view's sans-serif family becomes the first of them that is installed.
inline constexpr std::string_view PAGE_SANS_FACES[]
    = { "Cantarell", "Noto Sans", "Noto Sans CJK SC", "DejaVu Sans" };

// The first of `faces` that fontconfig has a font of (family names compared as fontconfig does, without
// its substitutions), or an empty text when it has none of them.
std::string first_installed_face(std::span<std::string_view const> faces);

} // namespace qf::shell
