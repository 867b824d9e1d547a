#pragma once

// Unicode rules the navigator applies to names and user input: White_Space trimming and splitting, the
// full default lower-case mapping, and the lossy conversion of OS bytes into valid UTF-8 text.

#include <string>
#include <string_view>
#include <vector>

namespace qf::navigator {

// Bytes that are not valid UTF-8 become U+FFFD, one per invalid sequence.
std::string text_lossy(std::string_view bytes);

// Unicode White_Space at both ends removed.
std::string_view unicode_trim_view(std::string_view text);
inline std::string unicode_trim(std::string_view text) { return std::string(unicode_trim_view(text)); }

// Splits at runs of Unicode White_Space; no empty pieces.
std::vector<std::string> split_unicode_whitespace(std::string_view text);

// The full default lower-case mapping of the whole text (one character may become several).
std::string unicode_lower(std::string_view text);

} // namespace qf::navigator
