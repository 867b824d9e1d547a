#include "common/json_scan.h"

#include "common/text.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <vector>

namespace qf {

std::size_t utf8_sequence_length(unsigned char const* at, std::size_t left)
{
    auto c = at[0];
    auto in = [&](std::size_t k, unsigned char low, unsigned char high) {
        return k < left && at[k] >= low && at[k] <= high;
    };
    if (c >= 0xC2 && c <= 0xDF)
        return in(1, 0x80, 0xBF) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        unsigned char low = c == 0xE0 ? 0xA0 : 0x80;
        unsigned char high = c == 0xED ? 0x9F : 0xBF;
        return in(1, low, high) && in(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        unsigned char low = c == 0xF0 ? 0x90 : 0x80;
        unsigned char high = c == 0xF4 ? 0x8F : 0xBF;
        return in(1, low, high) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

bool JsonScanner::string(std::string_view& raw)
{
    if (!take('"'))
        return false;
    auto const* bytes = reinterpret_cast<unsigned char const*>(m_text.data());
    auto const size = m_text.size();
    auto start = m_at;
    while (m_at < size) {
        m_at = json_next_special(bytes, m_at, size);
        if (m_at >= size)
            break;
        auto c = bytes[m_at];
        if (c == '"') {
            raw = m_text.substr(start, m_at - start);
            ++m_at;
            return true;
        }
        if (c >= 0x80) {
            auto length = utf8_sequence_length(bytes + m_at, size - m_at);
            if (length == 0)
                return false;
            m_at += length;
            continue;
        }
        if (c != '\\') // a control character
            return false;
        if (++m_at >= size)
            return false;
        char e = m_text[m_at++];
        if (m_decoded && (e == 'u' || e == '/'))
            m_decoded->push_back(static_cast<std::uint32_t>(m_at - 2));
        if (e == 'u') {
            auto unit = hex4();
            if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF))
                return false;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                if (!take('\\') || !take('u'))
                    return false;
                auto low = hex4();
                if (low < 0xDC00 || low > 0xDFFF)
                    return false;
            }
        } else if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r'
            && e != 't') {
            return false;
        }
    }
    return false;
}

bool JsonScanner::number(std::string_view& raw)
{
    auto start = m_at;
    take('-');
    std::size_t digits = 0;
    if (take('0')) {
        digits = 1;
    } else {
        while (peek() >= '0' && peek() <= '9') {
            ++m_at;
            ++digits;
        }
    }
    // An integer part this long could overflow the parser's double, an exponent as well.
    if (digits == 0 || digits > 300)
        return false;
    if (take('.')) {
        std::size_t fraction = 0;
        while (peek() >= '0' && peek() <= '9') {
            ++m_at;
            ++fraction;
        }
        if (fraction == 0)
            return false;
    }
    raw = m_text.substr(start, m_at - start);
    return peek() != 'e' && peek() != 'E';
}

bool JsonScanner::literal(std::string_view word)
{
    if (m_text.substr(m_at, word.size()) != word)
        return false;
    m_at += word.size();
    return true;
}

bool JsonScanner::value(JsonScanKind& kind, std::string_view& raw)
{
    raw = {};
    switch (peek()) {
    case '"':
        kind = JsonScanKind::String;
        return string(raw);
    case 't':
        kind = JsonScanKind::True;
        return literal("true");
    case 'f':
        kind = JsonScanKind::False;
        return literal("false");
    case 'n':
        kind = JsonScanKind::Null;
        return literal("null");
    case '{':
    case '[':
        kind = JsonScanKind::Container;
        return container();
    default:
        kind = JsonScanKind::Number;
        return number(raw);
    }
}

int JsonScanner::hex4()
{
    if (m_text.size() - m_at < 4)
        return -1;
    int unit = 0;
    for (int k = 0; k < 4; ++k) {
        int digit = hex_digit_value(m_text[m_at + k]);
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    m_at += 4;
    return unit;
}

bool JsonScanner::scalar()
{
    std::string_view raw;
    switch (peek()) {
    case '"':
        return string(raw);
    case 't':
        return literal("true");
    case 'f':
        return literal("false");
    case 'n':
        return literal("null");
    default:
        return number(raw);
    }
}

bool JsonScanner::container()
{
    std::vector<char> open; // the closing bracket of each container entered
    auto enter = [&] {
        open.push_back(m_text[m_at] == '{' ? '}' : ']');
        ++m_at;
        space();
    };
    enter();
    bool first = true; // nothing yet in the innermost container
    while (!open.empty()) {
        if (take(open.back())) {
            open.pop_back();
            first = false;
            space();
            continue;
        }
        if (!first) {
            if (!take(','))
                return false;
            space();
        }
        if (open.back() == '}') {
            std::string_view key;
            if (!member_key(key))
                return false;
        }
        if (peek() == '{' || peek() == '[') {
            enter();
            first = true;
            continue;
        }
        if (!scalar())
            return false;
        first = false;
        space();
    }
    return true;
}

void append_json_unescaped(std::string& out, std::string_view raw)
{
    auto unit = [&](std::size_t at) {
        char32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k)
            v = v * 16 + static_cast<char32_t>(hex_digit_value(raw[at + k]));
        return v;
    };
    std::size_t run = 0;
    for (std::size_t i = json_next_backslash(raw.data(), 0, raw.size()); i < raw.size();
         i = json_next_backslash(raw.data(), i, raw.size())) {
        out.append(raw.substr(run, i - run));
        char e = raw[i + 1];
        run = i + 2;
        switch (e) {
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u': {
            char32_t cp = unit(i + 2);
            run = i + 6;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(i + 8) - 0xDC00);
                run = i + 12;
            }
            append_utf8(out, cp);
            break;
        }
        default: // the quote, the backslash and the slash stand for themselves
            out += e;
        }
        i = run;
    }
    out.append(raw.substr(run));
}

bool json_unsigned_literal(std::string_view raw, unsigned long long& value)
{
    if (raw.empty() || raw.front() == '-' || raw.find('.') != std::string_view::npos)
        return false;
    auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), value);
    return ec == std::errc() && end == raw.data() + raw.size();
}

} // namespace qf
