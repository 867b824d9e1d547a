#pragma once

// SHA-256 of bytes in memory (libsodium's), the program's one implementation.

#include <array>
#include <string>
#include <string_view>

namespace qf {

std::array<unsigned char, 32> sha256(std::string_view bytes);

// As 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// True when `expected` (white space around it ignored, any letter case) is the 64-digit digest of bytes.
bool verify_sha256_hex(std::string_view bytes, std::string_view expected);

} // namespace qf
