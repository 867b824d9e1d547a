/*
 * Checks JSON text in place and hands back views of it instead of building values. A JsonScanner
 * moves m_at forward through m_text: value picks a reader by the first byte, string and number
 * return their raw text, and container checks a whole array or object without keeping it. Strings
 * are searched for the few bytes that need attention, and string_step judges each of those. Raw
 * string text still holds its escapes; append_json_unescaped resolves them later and relies on the
 * scanner having accepted them.
 */
#include "common/json_scan.h"

#include "common/text.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <vector>

namespace qf {

// Gives the length of the well-formed multi-byte sequence at `at`, or 0. ASCII also gives 0, so
// callers handle it beforehand, and left must be at least 1 because the first byte is read
// unchecked.
std::size_t utf8_sequence_length(unsigned char const* at, std::size_t left)
{
    auto c = at[0];
    // The test of k against left comes first, so a sequence cut off by the end of the text fails
    // without a read past it.
    auto in = [&](std::size_t k, unsigned char low, unsigned char high) {
        return k < left && at[k] >= low && at[k] <= high;
    };
    if (c >= 0xC2 && c <= 0xDF)
        return in(1, 0x80, 0xBF) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        // The second byte's range narrows for some lead bytes. After E0, less than A0 would be an
        // overlong form; after ED, more than 9F would encode a surrogate, as ED A0 80 does for
        // D800.
        unsigned char low = c == 0xE0 ? 0xA0 : 0x80;
        unsigned char high = c == 0xED ? 0x9F : 0xBF;
        return in(1, low, high) && in(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        // Likewise, F0 needs at least 90 to avoid an overlong form, and F4 at most 8F to stay
        // within 10FFFF.
        unsigned char low = c == 0xF0 ? 0x90 : 0x80;
        unsigned char high = c == 0xF4 ? 0x8F : 0xBF;
        return in(1, low, high) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

namespace {

// What follows a backslash: 0 no escape, 1 one written as it is (\" \\ \b \f \n \r \t), 2 \/, 3 \u.
constexpr std::array<std::uint8_t, 256> ESCAPES = [] {
    std::array<std::uint8_t, 256> kinds {};
    // Going through string_view leaves out the literal's closing NUL, which would otherwise be
    // marked as a valid escape.
    for (unsigned char c : std::string_view("\"\\bfnrt"))
        kinds[c] = 1;
    kinds['/'] = 2;
    kinds['u'] = 3;
    return kinds;
}();

// A hex digit's value, or 16 for any other byte.
constexpr std::array<std::uint8_t, 256> HEX_VALUES = [] {
    std::array<std::uint8_t, 256> values {};
    for (auto& v : values)
        v = 16;
    for (int c = 0; c < 10; ++c)
        values['0' + c] = static_cast<std::uint8_t>(c);
    for (int c = 0; c < 6; ++c)
        values['a' + c] = values['A' + c] = static_cast<std::uint8_t>(10 + c);
    return values;
}();

#if defined(__SSE2__)
// One bit for each of the 64 bytes that a string does not hold as it is (see json_next_special).
inline std::uint64_t special_bits(unsigned char const* bytes)
{
    __m128i const quote = _mm_set1_epi8('"');
    __m128i const backslash = _mm_set1_epi8('\\');
    __m128i const space = _mm_set1_epi8(0x20);
    // Bit k stands for byte k. The comparison with 0x20 is signed, so bytes from 0x80 up count as
    // negative and are flagged along with the control characters.
    std::uint64_t bits = 0;
    for (int k = 0; k < 4; ++k) {
        __m128i word = _mm_loadu_si128(reinterpret_cast<__m128i const*>(bytes + 16 * k));
        __m128i special
            = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(word, quote), _mm_cmpeq_epi8(word, backslash)),
                _mm_cmplt_epi8(word, space));
        bits |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(special))) << (16 * k);
    }
    return bits;
}
#endif

// Neither value can be a real result: an offset past something is at least 1, and none reaches the
// largest size_t.
constexpr std::size_t STRING_END = ~std::size_t(0);
constexpr std::size_t STRING_FAULT = 0;

} // namespace

// The byte at `at` is one json_next_special stops at: the offset past what it starts, STRING_END for the
// closing quote, STRING_FAULT for anything a string cannot hold.
inline std::size_t JsonScanner::string_step(unsigned char const* bytes, std::size_t at, std::size_t size)
{
    auto c = bytes[at];
    if (c == '\\') {
        if (size - at < 2)
            return STRING_FAULT;
        auto kind = ESCAPES[bytes[at + 1]];
        if (kind == 0)
            return STRING_FAULT;
        if (m_decoded && kind >= 2)
            m_decoded->push_back(static_cast<std::uint32_t>(at));
        if (kind != 3)
            return at + 2;
        if (size - at < 6)
            return STRING_FAULT;
        unsigned d0 = HEX_VALUES[bytes[at + 2]], d1 = HEX_VALUES[bytes[at + 3]];
        unsigned d2 = HEX_VALUES[bytes[at + 4]], d3 = HEX_VALUES[bytes[at + 5]];
        unsigned unit = d0 << 12 | d1 << 8 | d2 << 4 | d3;
        // A digit that is none has its value 16 set bit 4 of its place, which a unit never has.
        if (((d0 | d1 | d2 | d3) & 16) == 0 && (unit & 0xF800) != 0xD800)
            return at + 6;
        if (((d0 | d1 | d2 | d3) & 16) != 0 || unit >= 0xDC00)
            return STRING_FAULT; // not hex, or a lone low surrogate
        m_at = at + 6;
        if (!take('\\') || !take('u'))
            return STRING_FAULT;
        auto low = hex4();
        // Also catches hex4's -1 for missing or bad digits.
        if (low < 0xDC00 || low > 0xDFFF)
            return STRING_FAULT;
        return m_at;
    }
    if (c == '"')
        return STRING_END;
    if (c >= 0x80) {
        auto length = utf8_sequence_length(bytes + at, size - at);
        return length == 0 ? STRING_FAULT : at + length;
    }
    return STRING_FAULT; // a control character
}

// On success raw is the text between the quotes, escapes untouched, and m_at is past the closing
// quote. On a fault m_at is at the byte that caused it, or at the end when the quote never came.
bool JsonScanner::string(std::string_view& raw)
{
    if (!take('"'))
        return false;
    auto const* bytes = reinterpret_cast<unsigned char const*>(m_text.data());
    auto const size = m_text.size();
    auto const start = m_at;
    auto at = m_at;
    auto end = [&](std::size_t quote) {
        raw = m_text.substr(start, quote - start);
        m_at = quote + 1;
        return true;
    };
#if defined(__SSE2__)
    // Sixty-four bytes at a time: the stops of a block are taken from one mask, each stop dropping the
    // bits of the bytes it covers, so a text with many escapes is not searched again from every one.
    while (size - at >= 64) {
        auto bits = special_bits(bytes + at);
        auto next = at + 64;
        while (bits) {
            auto stop = at + static_cast<std::size_t>(__builtin_ctzll(bits));
            auto past = string_step(bytes, stop, size);
            if (past == STRING_END)
                return end(stop);
            if (past == STRING_FAULT) {
                m_at = stop;
                return false;
            }
            if (past >= at + 64) {
                next = past;
                break;
            }
            // Drops the bits below past. For a backslash at 10 and a quote at 11, past is 12 and
            // both bits go, so the escaped quote does not end the string.
            bits &= ~std::uint64_t(0) << (past - at);
        }
        at = next;
    }
#endif
    // Takes the last bytes, too few for a block, or the whole string where SSE2 is not available.
    while (true) {
        at = json_next_special(bytes, at, size);
        if (at >= size) {
            m_at = at;
            return false;
        }
        auto past = string_step(bytes, at, size);
        if (past == STRING_END)
            return end(at);
        if (past == STRING_FAULT) {
            m_at = at;
            return false;
        }
        at = past;
    }
}

// Accepts plain decimals only; a number with an exponent fails even though raw is already set, so
// callers must go by the result. m_at is not put back on failure.
bool JsonScanner::number(std::string_view& raw)
{
    auto start = m_at;
    take('-');
    std::size_t digits = 0;
    // Nothing but a fraction may follow a leading zero: 012 yields 0 and leaves 12 for the caller
    // to trip over.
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

// Matches the word only, not what follows it: in [truex] the x fails at the container's next step,
// where a comma or bracket is due.
bool JsonScanner::literal(std::string_view word)
{
    if (m_text.substr(m_at, word.size()) != word)
        return false;
    m_at += word.size();
    return true;
}

// kind is set before the text is checked, so it means something only on success. raw stays empty
// for literals and containers.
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
    // Any other byte lands here too and fails in number for want of a digit.
    default:
        kind = JsonScanKind::Number;
        return number(raw);
    }
}

// Moves m_at only when all four digits are good; otherwise returns -1.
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

// Keeps the open brackets in a vector instead of recursing, so deep nesting does not use up the
// call stack. On success m_at is past the outermost bracket and the space after it.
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
        // The bracket is tried only here, before a comma. In [1,] the comma is taken first, then
        // the bracket is read as a scalar and fails.
        if (take(open.back())) {
            open.pop_back();
            // The container just closed is itself an item of the one around it, so in [[],1] a
            // comma must come next.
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

// Appends raw to out with its escapes resolved. raw must come from a string the scanner accepted:
// the bytes after each backslash are read without checking their number or value.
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
                // Joins the two halves: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. The
                // second half's digits start 8 bytes after the first backslash, and the pair ends
                // at 12.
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

// Expects the raw text of a number. -0 and 1.0 are refused by their form, and 18446744073709551616
// because it overflows 64 bits; value is to be used only when the result is true.
bool json_unsigned_literal(std::string_view raw, unsigned long long& value)
{
    if (raw.empty() || raw.front() == '-' || raw.find('.') != std::string_view::npos)
        return false;
    auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), value);
    return ec == std::errc() && end == raw.data() + raw.size();
}

} // namespace qf
