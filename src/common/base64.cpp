/*
 * Turns bytes into Base64 text and back, three bytes to four symbols, through a 24-bit number that
 * holds one group. Encoding cannot fail. Decoding first scans the whole text for stray symbols and
 * the start of the padding, then checks the length and padding, and only then builds bytes, so the
 * later loop can rely on each data symbol having a value. Empty input gives empty output both
 * ways.
 */
#include "common/base64.h"

namespace qf {

namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives -1 for "=" too, so the decoder has to deal with padding before it asks here.
int symbol_value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// The byte is printed as a decimal number, which keeps unprintable input readable: "!" at offset 2
// ends in "33, offset 2."
std::string symbol_error(char const* what, unsigned char c, std::size_t offset)
{
    return std::string(what) + std::to_string(static_cast<unsigned>(c)) + ", offset " + std::to_string(offset)
        + ".";
}

} // namespace

std::string base64_encode(std::string_view bytes)
{
    std::string out;
    // Each started group takes four symbols: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Without the cast to unsigned char, a byte from 0x80 up could be sign-extended and
        // overwrite the bits of its neighbours. "Man" becomes 0x4D616E, then 19, 22, 5, 46, which
        // is "TWFu".
        auto n = (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16)
            | (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8)
            | static_cast<unsigned char>(bytes[i + 2]);
        out += ALPHABET[(n >> 18) & 63];
        out += ALPHABET[(n >> 12) & 63];
        out += ALPHABET[(n >> 6) & 63];
        out += ALPHABET[n & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // The absent bytes count as zero bits: "M" gives 0x4D0000, so 19 and 16, written as
        // "TQ==".
        std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2)
            n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out += ALPHABET[(n >> 18) & 63];
        out += ALPHABET[(n >> 12) & 63];
        out += rest == 2 ? ALPHABET[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

Result<std::string> base64_decode(std::string_view text)
{
    // Symbols first, so a stray character is reported where it stands, as the length is checked after.
    std::size_t padding_at = text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '=') {
            if (padding_at == text.size())
                padding_at = i;
            continue;
        }
        if (symbol_value(c) < 0)
            return Error { symbol_error("Invalid symbol ", c, i) };
        if (padding_at != text.size())
            return Error { symbol_error("Invalid symbol ", c, i) }; // data after padding
    }
    if (text.size() % 4 != 0)
        return Error { "Invalid input length: " + std::to_string(text.size()) };
    // The scan let nothing but "=" follow padding_at, so this is the number of padding signs.
    // "A===" has three and is refused, as one symbol cannot hold a byte.
    std::size_t pad = text.size() - padding_at;
    if (pad > 2 || (pad > 0 && padding_at < text.size() - pad))
        return Error { "Invalid padding" };
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        std::size_t data = last ? 4 - pad : 4;
        if (data < 2)
            return Error { "Invalid padding" };
        std::uint32_t n = 0;
        for (std::size_t k = 0; k < 4; ++k)
            n = (n << 6)
                | (k < data
                        ? static_cast<std::uint32_t>(symbol_value(static_cast<unsigned char>(text[i + k])))
                        : 0);
        // Two symbols carry 12 bits for one byte and three carry 18 for two, leaving 4 or 2 bits
        // over. "TQ==" passes since 16 & 0x0F is 0; "TR==" fails with 17 & 0x0F = 1, so no two
        // texts decode to the same bytes.
        if (last && data < 4) {
            auto c = static_cast<unsigned char>(text[i + data - 1]);
            int leftover_mask = data == 2 ? 0x0F : 0x03;
            if (symbol_value(c) & leftover_mask)
                return Error { symbol_error("Invalid last symbol ", c, i + data - 1) };
        }
        out += static_cast<char>((n >> 16) & 0xFF);
        if (data >= 3)
            out += static_cast<char>((n >> 8) & 0xFF);
        if (data == 4)
            out += static_cast<char>(n & 0xFF);
    }
    return out;
}

} // namespace qf
