#pragma once

// Standard Base64 (RFC 4648 section 4, "=" completing the last group).

#include "common/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qf {

std::string base64_encode(std::string_view bytes);

// Strict decoding: the length is a multiple of four, padding only at the end, no other characters, and the
// bits left over in the last symbol are zero. Errors: "Invalid symbol {byte}, offset {pos}.",
// "Invalid input length: {len}", "Invalid last symbol {byte}, offset {pos}.", "Invalid padding".
Result<std::string> base64_decode(std::string_view text);

} // namespace qf
