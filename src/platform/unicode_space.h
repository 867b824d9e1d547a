#pragma once

// Trimming of Unicode white space (the White_Space property) from UTF-8 text.

#include <string_view>

namespace qf::platform {

std::string_view trim_unicode_space(std::string_view text);

} // namespace qf::platform
