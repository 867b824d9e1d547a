/*
 * Trims white space from UTF-8 text and repairs invalid bytes, both through one decoder that reads
 * a code point at a given position. Trimming answers a view into the caller's text, so that text
 * must outlive the result; repairing builds a new string.
 */
#include "platform/unicode_space.h"

#include <cstdint>

namespace qf::platform {

namespace {

bool is_white_space(std::uint32_t cp)
{
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680
        || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F
        || cp == 0x3000;
}

// Decodes one code point at `at`; answers its length in bytes (0 when the bytes are not valid UTF-8).
std::size_t decode(std::string_view text, std::size_t at, std::uint32_t& cp)
{
    auto c = static_cast<unsigned char>(text[at]);
    std::size_t len = c < 0x80 ? 1
        : (c & 0xE0) == 0xC0   ? 2
        : (c & 0xF0) == 0xE0   ? 3
        : (c & 0xF8) == 0xF0   ? 4
                               : 0;
    if (len == 0 || at + len > text.size())
        return 0;
    // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four.
    cp = len == 1 ? c : c & (0xFF >> (len + 1));
    for (std::size_t i = 1; i < len; ++i) {
        auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (next & 0x3F);
    }
    return len;
}

} // namespace

std::string_view trim_unicode_space(std::string_view text)
{
    while (!text.empty()) {
        std::uint32_t cp = 0;
        auto len = decode(text, 0, cp);
        if (len == 0 || !is_white_space(cp))
            break;
        text.remove_prefix(len);
    }
    while (!text.empty()) {
        // Step back to the start of the last code point.
        std::size_t start = text.size() - 1;
        // Continuation bytes have the form 10xxxxxx. The step back ends four bytes from the end,
        // the longest form, so a long run of stray ones is not walked through.
        while (
            start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && text.size() - start < 4)
            --start;
        std::uint32_t cp = 0;
        auto len = decode(text, start, cp);
        // The decoded code point must end exactly at the text's end; otherwise stray bytes follow
        // it and trimming stops.
        if (len == 0 || start + len != text.size() || !is_white_space(cp))
            break;
        text.remove_suffix(len);
    }
    return text;
}

std::string to_valid_utf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        std::uint32_t cp = 0;
        auto len = decode(text, at, cp);
        // The decoder checks bit patterns alone, so overlong forms, surrogates and values above
        // U+10FFFF are refused here.
        bool valid = len > 0 && !(len == 2 && cp < 0x80) && !(len == 3 && cp < 0x800)
            && !(len == 4 && cp < 0x10000) && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (valid) {
            out.append(text.substr(at, len));
            at += len;
        } else {
            out += "\xEF\xBF\xBD";
            // Advancing one byte lets decoding pick up again at the next lead byte; a broken
            // sequence may thus give several replacement characters.
            ++at;
        }
    }
    return out;
}

} // namespace qf::platform
