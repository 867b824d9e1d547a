#include "knowledge_service/doc_text.h"

#include "common/text.h"
#include "ipc/answer_text.h"
#include "knowledge_service/records.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qf::knowledge_service {

namespace {

enum class Kind { Absent, String, True, False, Null, Other };

struct Member {
    Kind kind { Kind::Absent };
    std::string_view raw; // a string's text between its quotes, escapes as written
};

// The bytes a string holds as they are: not the quote, the backslash, a control character or past ASCII.
constexpr auto PLAIN = [] {
    std::array<bool, 256> plain {};
    for (int c = 0x20; c < 0x80; ++c)
        plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return plain;
}();

constexpr std::uint64_t ONES = 0x0101010101010101ULL;
constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;

// True when no byte of the word is zero.
constexpr bool no_zero_byte(std::uint64_t word) { return ((word - ONES) & ~word & HIGHS) == 0; }

// True when all eight bytes are PLAIN ones.
constexpr bool plain_word(std::uint64_t word)
{
    // Each byte below 0x80 keeps its high bit after subtracting 0x20 from it with that bit set only when
    // it is 0x20 or more; no subtraction borrows from the next byte.
    bool ascii_printable = (word & HIGHS) == 0 && (((word | HIGHS) - ONES * 0x20) & HIGHS) == HIGHS;
    return ascii_printable && no_zero_byte(word ^ (ONES * '"')) && no_zero_byte(word ^ (ONES * '\\'));
}

// The length of the well-formed UTF-8 sequence (RFC 3629: no overlong form, no surrogate, at most U+10FFFF)
// that starts with a byte past ASCII, or 0.
std::size_t utf8_length(unsigned char const* at, std::size_t left)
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

// Strict JSON (RFC 8259) over the text; every check that fails, or that the parser might see otherwise
// (a byte order mark, a number that could overflow), ends the pass and the text goes to the tree reader.
class Scanner {
public:
    explicit Scanner(std::string_view text)
        : m_text(text)
    {
    }

    bool at_end() const { return m_at >= m_text.size(); }
    char peek() const { return at_end() ? '\0' : m_text[m_at]; }
    bool take(char c)
    {
        if (peek() != c)
            return false;
        ++m_at;
        return true;
    }
    void space()
    {
        while (!at_end()) {
            char c = m_text[m_at];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                return;
            ++m_at;
        }
    }

    // A string starting at its quote; raw is its text between the quotes.
    bool string(std::string_view& raw)
    {
        if (!take('"'))
            return false;
        auto const* bytes = reinterpret_cast<unsigned char const*>(m_text.data());
        auto const size = m_text.size();
        auto start = m_at;
        while (m_at < size) {
            // Eight plain bytes at a time: none of them a quote, a backslash, below 0x20 or past ASCII.
            while (size - m_at >= 8) {
                std::uint64_t word;
                std::memcpy(&word, bytes + m_at, 8);
                if (!plain_word(word))
                    break;
                m_at += 8;
            }
            if (m_at >= size)
                break;
            auto c = bytes[m_at];
            if (PLAIN[c]) {
                ++m_at;
                continue;
            }
            if (c == '"') {
                raw = m_text.substr(start, m_at - start);
                ++m_at;
                return true;
            }
            if (c >= 0x80) {
                auto length = utf8_length(bytes + m_at, size - m_at);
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

    bool number()
    {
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
        return peek() != 'e' && peek() != 'E';
    }

    bool literal(std::string_view word)
    {
        if (m_text.substr(m_at, word.size()) != word)
            return false;
        m_at += word.size();
        return true;
    }

    // Any one value, containers walked with a stack of their own (no depth limit, no recursion).
    bool value(Member& out)
    {
        switch (peek()) {
        case '"':
            out = { Kind::String, {} };
            return string(out.raw);
        case 't':
            out = { Kind::True, {} };
            return literal("true");
        case 'f':
            out = { Kind::False, {} };
            return literal("false");
        case 'n':
            out = { Kind::Null, {} };
            return literal("null");
        case '{':
        case '[':
            out = { Kind::Other, {} };
            return container();
        default:
            out = { Kind::Other, {} };
            return number();
        }
    }

private:
    int hex4()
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

    bool scalar()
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
            return number();
        }
    }

    bool container()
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
                if (!string(key))
                    return false;
                space();
                if (!take(':'))
                    return false;
                space();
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

    std::string_view m_text;
    std::size_t m_at { 0 };
};

// Writes into a buffer sized beforehand: the text written for a checked string is never longer than its
// raw text (an escape decodes to as many bytes at most, and what is escaped again takes as many).
class Writer {
public:
    explicit Writer(std::uint8_t* at)
        : m_at(at)
    {
    }
    std::uint8_t* end() const { return m_at; }

    void put(std::string_view text)
    {
        std::memcpy(m_at, text.data(), text.size());
        m_at += text.size();
    }

    // A checked string's raw text as the compact writer writes its decoded value.
    void string(std::string_view raw)
    {
        static constexpr char HEX[] = "0123456789abcdef";
        *m_at++ = '"';
        std::size_t run = 0;
        for (std::size_t i = raw.find('\\'); i != std::string_view::npos; i = raw.find('\\', run)) {
            put(raw.substr(run, i - run));
            char e = raw[i + 1];
            run = i + 2;
            char32_t cp = 0;
            switch (e) {
            case 'u': {
                auto unit = [&](std::size_t at) {
                    char32_t v = 0;
                    for (std::size_t k = 0; k < 4; ++k)
                        v = v * 16 + static_cast<char32_t>(hex_digit_value(raw[at + k]));
                    return v;
                };
                cp = unit(i + 2);
                run = i + 6;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(i + 8) - 0xDC00);
                    run = i + 12;
                }
                break;
            }
            case 'b':
                cp = '\b';
                break;
            case 'f':
                cp = '\f';
                break;
            case 'n':
                cp = '\n';
                break;
            case 'r':
                cp = '\r';
                break;
            case 't':
                cp = '\t';
                break;
            default: // '"', '\\', '/'
                cp = static_cast<unsigned char>(e);
                break;
            }
            switch (cp) {
            case '"':
                put("\\\"");
                break;
            case '\\':
                put("\\\\");
                break;
            case '\b':
                put("\\b");
                break;
            case '\f':
                put("\\f");
                break;
            case '\n':
                put("\\n");
                break;
            case '\r':
                put("\\r");
                break;
            case '\t':
                put("\\t");
                break;
            default:
                if (cp < 0x20) {
                    put("\\u00");
                    *m_at++ = static_cast<std::uint8_t>(HEX[cp >> 4]);
                    *m_at++ = static_cast<std::uint8_t>(HEX[cp & 15]);
                } else {
                    utf8(cp);
                }
            }
        }
        put(raw.substr(run));
        *m_at++ = '"';
    }

private:
    void utf8(char32_t cp)
    {
        if (cp < 0x80) {
            *m_at++ = static_cast<std::uint8_t>(cp);
        } else if (cp < 0x800) {
            *m_at++ = static_cast<std::uint8_t>(0xC0 | (cp >> 6));
            *m_at++ = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            *m_at++ = static_cast<std::uint8_t>(0xE0 | (cp >> 12));
            *m_at++ = static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F));
            *m_at++ = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
        } else {
            *m_at++ = static_cast<std::uint8_t>(0xF0 | (cp >> 18));
            *m_at++ = static_cast<std::uint8_t>(0x80 | ((cp >> 12) & 0x3F));
            *m_at++ = static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F));
            *m_at++ = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
        }
    }

    std::uint8_t* m_at;
};

// The members read_doc reads, or nothing when the pass cannot vouch for the text.
std::optional<std::vector<std::uint8_t>> one_pass(std::string_view text)
{
    Scanner scan(text);
    Member ok, path, root, content;
    scan.space();
    if (!scan.take('{'))
        return std::nullopt;
    scan.space();
    if (!scan.take('}')) {
        while (true) {
            std::string_view key;
            if (!scan.string(key))
                return std::nullopt;
            scan.space();
            if (!scan.take(':'))
                return std::nullopt;
            scan.space();
            Member value;
            if (!scan.value(value))
                return std::nullopt;
            if (key.find('\\') != std::string_view::npos)
                return std::nullopt; // an escaped name could be one of ours
            auto name = key;
            // The last of members with the same name counts, as in the tree.
            if (name == "ok")
                ok = value;
            else if (name == "path")
                path = value;
            else if (name == "root")
                root = value;
            else if (name == "content")
                content = value;
            scan.space();
            if (scan.take(','))
                scan.space();
            else if (scan.take('}'))
                break;
            else
                return std::nullopt;
        }
    }
    scan.space();
    if (!scan.at_end())
        return std::nullopt;
    // Anything read_doc would refuse is left to it, for its text.
    if ((ok.kind != Kind::Absent && ok.kind != Kind::True && ok.kind != Kind::False)
        || path.kind != Kind::String
        || (root.kind != Kind::Absent && root.kind != Kind::Null && root.kind != Kind::String)
        || content.kind != Kind::String)
        return std::nullopt;
    // Room for the members' raw texts and the punctuation; the text written is at most that long.
    std::vector<std::uint8_t> out;
    out.resize(path.raw.size() + root.raw.size() + content.raw.size() + 64);
    Writer write(out.data());
    write.put(ok.kind == Kind::True ? "{\"ok\":true,\"path\":" : "{\"ok\":false,\"path\":");
    write.string(path.raw);
    write.put(",\"root\":");
    if (root.kind == Kind::String)
        write.string(root.raw);
    else
        write.put("null");
    write.put(",\"content\":");
    write.string(content.raw);
    write.put("}");
    out.resize(static_cast<std::size_t>(write.end() - out.data()));
    return out;
}

} // namespace

TextReply read_doc_text(std::string_view text)
{
    TextReply read;
    if (auto written = one_pass(text)) {
        read.record = ipc::serialized_answer(std::move(*written));
        return read;
    }
    Json value;
    try {
        value = Json::parse(text.begin(), text.end());
    } catch (Json::exception const& e) {
        read.decode_error = std::string(e.what());
        return read;
    }
    read.record = read_doc(value);
    return read;
}

} // namespace qf::knowledge_service
