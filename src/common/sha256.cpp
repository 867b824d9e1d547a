/*
 * Computes SHA-256 digests with libsodium, writes them as hexadecimal and compares them with an
 * expected text.
 */
#include "common/sha256.h"

#include "common/text.h"

#include <sodium.h>

namespace qf {

std::array<unsigned char, 32> sha256(std::string_view bytes)
{
    // The library writes this many bytes into the array.
    static_assert(crypto_hash_sha256_BYTES == 32);
    std::array<unsigned char, 32> digest {};
    crypto_hash_sha256(digest.data(), reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size());
    return digest;
}

std::string sha256_hex(std::string_view bytes)
{
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (unsigned char byte : sha256(bytes)) {
        // High half first: 0xA7 gives "a7".
        out.push_back(DIGITS[byte >> 4]);
        out.push_back(DIGITS[byte & 0xF]);
    }
    return out;
}

bool verify_sha256_hex(std::string_view bytes, std::string_view expected)
{
    auto wanted = trim_view(expected);
    // The length test comes first, so a malformed digest costs no hashing.
    return wanted.size() == 64 && equals_ignore_ascii_case(wanted, sha256_hex(bytes));
}

} // namespace qf
