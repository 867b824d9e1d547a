#pragma once

// The full default lower-case mapping the navigator applies to names and user input (trimming, splitting
// and the lossy conversion of OS bytes are in common/text.h).

#include <string>
#include <string_view>

namespace qf::navigator {

// The full default lower-case mapping of the whole text (one character may become several).
std::string unicode_lower(std::string_view text);

} // namespace qf::navigator
