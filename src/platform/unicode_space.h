#pragma once

// Trimming of Unicode white space (the White_Space property) from UTF-8 text.

#include <string>
#include <string_view>

namespace qf::platform {

std::string_view trim_unicode_space(std::string_view text);

// The text with every byte sequence that is not valid UTF-8 replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

} // namespace qf::platform
