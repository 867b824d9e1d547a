#pragma once

// SHA-256 of bytes in memory, as 64 lower-case hexadecimal digits.

#include <string>
#include <string_view>

namespace qf {

std::string sha256_hex(std::string_view bytes);

// True when `expected` (white space around it ignored, any letter case) is the 64-digit digest of bytes.
bool verify_sha256_hex(std::string_view bytes, std::string_view expected);

} // namespace qf
