#include "knowledge_service/doc_text.h"

#include "common/text.h"
#include "ipc/answer_text.h"
#include "knowledge_service/records.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#    include <emmintrin.h>
#endif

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

// The offset of the first byte at or after `at` that is not PLAIN, or the size.
std::size_t next_special(unsigned char const* bytes, std::size_t at, std::size_t size)
{
#if defined(__SSE2__)
    // Sixteen bytes at a time. The comparison with 0x20 is signed, so it takes the bytes past ASCII
    // (negative as signed bytes) together with the control characters.
    __m128i const quote = _mm_set1_epi8('"');
    __m128i const backslash = _mm_set1_epi8('\\');
    __m128i const space = _mm_set1_epi8(0x20);
    while (size - at >= 16) {
        __m128i word = _mm_loadu_si128(reinterpret_cast<__m128i const*>(bytes + at));
        __m128i special
            = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(word, quote), _mm_cmpeq_epi8(word, backslash)),
                _mm_cmplt_epi8(word, space));
        if (int mask = _mm_movemask_epi8(special))
            return at + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        at += 16;
    }
#endif
    while (at < size && PLAIN[bytes[at]])
        ++at;
    return at;
}

// The offset of the first backslash at or after `at`, or the size.
std::size_t next_backslash(char const* text, std::size_t at, std::size_t size)
{
#if defined(__SSE2__)
    __m128i const backslash = _mm_set1_epi8('\\');
    while (size - at >= 16) {
        __m128i word = _mm_loadu_si128(reinterpret_cast<__m128i const*>(text + at));
        if (int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(word, backslash)))
            return at + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        at += 16;
    }
#endif
    while (at < size && text[at] != '\\')
        ++at;
    return at;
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
    std::string_view text() const { return m_text; }
    std::size_t at() const { return m_at; }
    void move_to(std::size_t at) { m_at = at; }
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
            m_at = next_special(bytes, m_at, size);
            if (m_at >= size)
                break;
            auto c = bytes[m_at];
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
    void skip(std::size_t bytes) { m_at += bytes; } // bytes written at end() by the caller

    // memmove: the content is written over its own raw text, never ahead of what is read.
    void put(std::string_view text)
    {
        std::memmove(m_at, text.data(), text.size());
        m_at += text.size();
    }

    // A checked string's raw text as the compact writer writes its decoded value, in quotes.
    void string(std::string_view raw)
    {
        *m_at++ = '"';
        text(raw);
        *m_at++ = '"';
    }

    // The same without the quotes. The compact writer writes the escapes of the quote, the backslash and
    // \b \f \n \r \t as the raw text has them, so only the escapes \/ and \u end a run of bytes copied as
    // they are. The text may be written over the raw text itself at or before its start: what an escape
    // decodes to is never longer than the escape, and each escape is read before its bytes are written.
    void text(std::string_view raw)
    {
        std::size_t run = 0;
        for (std::size_t i = next_backslash(raw.data(), 0, raw.size()); i < raw.size();
             i = next_backslash(raw.data(), i, raw.size())) {
            char e = raw[i + 1];
            if (e != 'u' && e != '/') {
                i += 2;
                continue;
            }
            put(raw.substr(run, i - run));
            run = i + 2;
            char32_t cp = '/';
            if (e == 'u') {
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
            }
            i = run;
            code_point(cp);
        }
        put(raw.substr(run));
    }

    // A decoded code point as the compact writer writes it.
    void code_point(char32_t cp)
    {
        static constexpr char HEX[] = "0123456789abcdef";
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

struct Members {
    Member ok, path, root, content;
};

// The members read_doc reads, checked on the text; false when the pass cannot vouch for the text.
bool checked_members(std::string_view text, Members& out)
{
    Scanner scan(text);
    scan.space();
    if (!scan.take('{'))
        return false;
    scan.space();
    if (!scan.take('}')) {
        while (true) {
            std::string_view key;
            if (!scan.string(key))
                return false;
            scan.space();
            if (!scan.take(':'))
                return false;
            scan.space();
            if (key.find('\\') != std::string_view::npos)
                return false; // an escaped name could be one of ours
            Member value;
            if (!scan.value(value))
                return false;
            // The last of members with the same name counts, as in the tree.
            if (key == "ok")
                out.ok = value;
            else if (key == "path")
                out.path = value;
            else if (key == "root")
                out.root = value;
            else if (key == "content")
                out.content = value;
            scan.space();
            if (scan.take(','))
                scan.space();
            else if (scan.take('}'))
                break;
            else
                return false;
        }
    }
    scan.space();
    return scan.at_end();
}

// The answer written over the reply's own bytes, which are left as they came when the pass cannot vouch
// for them (the tree reader then reads them). The whole reply is checked first, so nothing is written
// unless all of it can be; then the content, most of the answer, is written at its place in the answer
// from its raw text in the same buffer, with no second buffer of the answer's size.
bool answer_in_place(std::vector<std::uint8_t>& buffer)
{
    std::string_view text(reinterpret_cast<char const*>(buffer.data()), buffer.size());
    Members members;
    if (!checked_members(text, members))
        return false;
    auto const& [ok, path, root, content] = members;
    // Anything read_doc would refuse is left to it, for its text.
    if ((ok.kind != Kind::Absent && ok.kind != Kind::True && ok.kind != Kind::False)
        || path.kind != Kind::String
        || (root.kind != Kind::Absent && root.kind != Kind::Null && root.kind != Kind::String)
        || content.kind != Kind::String)
        return false;
    std::vector<std::uint8_t> head(path.raw.size() + root.raw.size() + 64);
    Writer write(head.data());
    write.put(ok.kind == Kind::True ? "{\"ok\":true,\"path\":" : "{\"ok\":false,\"path\":");
    write.string(path.raw);
    write.put(",\"root\":");
    if (root.kind == Kind::String)
        write.string(root.raw);
    else
        write.put("null");
    write.put(",\"content\":\"");
    auto head_size = static_cast<std::size_t>(write.end() - head.data());
    auto content_at = static_cast<std::size_t>(content.raw.data() - text.data());
    auto content_raw = content.raw.size();
    // A short reply can have a longer answer (the members it leaves out are written); the content's text
    // written is never longer than its raw text.
    auto room = head_size + content_raw + 2;
    if (buffer.size() < room)
        buffer.resize(room);
    auto* base = buffer.data();
    std::string_view raw(reinterpret_cast<char const*>(base + content_at), content_raw);
    // Written where it will stay when the head is no longer than what came before the content, else over
    // its raw text and then moved up behind the head.
    auto at = std::min(head_size, content_at);
    Writer content_writer(base + at);
    content_writer.text(raw);
    auto content_size = static_cast<std::size_t>(content_writer.end() - (base + at));
    if (at != head_size)
        std::memmove(base + head_size, base + at, content_size);
    std::memcpy(base, head.data(), head_size);
    base[head_size + content_size] = '"';
    base[head_size + content_size + 1] = '}';
    buffer.resize(head_size + content_size + 2);
    return true;
}

} // namespace

TextReply read_doc_text(std::vector<std::uint8_t> text)
{
    TextReply read;
    if (answer_in_place(text)) {
        read.record = ipc::serialized_answer(std::move(text));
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
