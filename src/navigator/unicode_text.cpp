#include "navigator/unicode_text.h"

#include "common/text.h"
#include "navigator/unicode_module.h"
#include "platform/program_modules.h"

#include <cstdint>
#include <cstdio>

namespace qf::navigator {

namespace {

// Decodes one scalar at i; returns its length, 0 for an invalid sequence.
size_t decode_utf8(std::string_view s, size_t i, char32_t& out)
{
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        out = c;
        return 1;
    }
    size_t len;
    char32_t cp;
    if ((c & 0xE0) == 0xC0) {
        len = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + len > s.size())
        return 0;
    for (size_t k = 1; k < len; ++k) {
        auto cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF
        || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    out = cp;
    return len;
}

bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
        || c == 0x3000;
}

} // namespace

std::string text_lossy(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        char32_t cp;
        auto len = decode_utf8(bytes, i, cp);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            // Continuation bytes that belong to the broken sequence are part of the same replacement.
            while (i < bytes.size() && (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80)
                ++i;
            continue;
        }
        out.append(bytes.substr(i, len));
        i += len;
    }
    return out;
}

std::string_view unicode_trim_view(std::string_view text)
{
    size_t begin = 0;
    while (begin < text.size()) {
        char32_t cp;
        auto len = decode_utf8(text, begin, cp);
        if (len == 0 || !is_white_space(cp))
            break;
        begin += len;
    }
    size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last scalar.
        size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        char32_t cp;
        auto len = decode_utf8(text, start, cp);
        if (len == 0 || start + len != end || !is_white_space(cp))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::vector<std::string> split_unicode_whitespace(std::string_view text)
{
    std::vector<std::string> out;
    std::string current;
    size_t i = 0;
    while (i < text.size()) {
        char32_t cp;
        auto len = decode_utf8(text, i, cp);
        if (len != 0 && is_white_space(cp)) {
            if (!current.empty())
                out.push_back(std::move(current));
            current.clear();
        } else {
            len = len == 0 ? 1 : len;
            current.append(text.substr(i, len));
        }
        i += len;
    }
    if (!current.empty())
        out.push_back(std::move(current));
    return out;
}

std::string unicode_lower(std::string_view text)
{
    bool ascii = true;
    for (unsigned char c : text) {
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return ascii_lower(text);
    // Loaded once; without the module (a broken installation) only ASCII letters change, said once on the
    // error output.
    static auto const module = [] {
        auto loaded = platform::program_module<UnicodeModule>(
            UNICODE_MODULE_FILE, "qf_unicode_module_v1", "Unicode module");
        if (!loaded)
            std::fprintf(stderr, "quenfold: %s\n", loaded.error().message.c_str());
        return loaded;
    }();
    return module ? (*module)->lower(text) : ascii_lower(text);
}

} // namespace qf::navigator
