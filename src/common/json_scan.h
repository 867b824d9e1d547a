#pragma once

// Checks JSON text (RFC 8259, strictly) as it goes, building nothing: for the readers that take what they
// need straight from a large reply's text. A check that fails, or anything the JSON library might read
// otherwise (a byte order mark, an exponent, a number long enough to overflow its double), ends the pass;
// those readers then read the text with the library, so every value and error text stays the library's.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#    include <emmintrin.h>
#endif

namespace qf {

// The offset of the first byte at or after `at` that a string does not hold as it is (a quote, a
// backslash, a control byte or a byte past ASCII), or `size`. Inline: the readers call it at every escape.
inline std::size_t json_next_special(unsigned char const* bytes, std::size_t at, std::size_t size)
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
    while (at < size && bytes[at] >= 0x20 && bytes[at] < 0x80 && bytes[at] != '"' && bytes[at] != '\\')
        ++at;
    return at;
}

// The offset of the first backslash at or after `at`, or `size`.
inline std::size_t json_next_backslash(char const* text, std::size_t at, std::size_t size)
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

// The length of the well-formed UTF-8 sequence (RFC 3629: no overlong form, no surrogate, at most
// U+10FFFF) that starts with a byte past ASCII, or 0.
std::size_t utf8_sequence_length(unsigned char const* at, std::size_t left);

enum class JsonScanKind { String, True, False, Null, Number, Container };

class JsonScanner {
public:
    explicit JsonScanner(std::string_view text)
        : m_text(text)
    {
    }

    // The offset of every \u and \/ escape in the strings checked from now on (a surrogate pair's first)
    // goes to `into`, in order: the escapes a writer of the compact form decodes, which it then finds
    // without searching the text again. Texts past 4 GiB give none.
    void note_decoded_escapes(std::vector<std::uint32_t>* into)
    {
        m_decoded = m_text.size() <= UINT32_MAX ? into : nullptr;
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

    // A string starting at its quote; `raw` is its text between the quotes, escapes as written.
    bool string(std::string_view& raw);
    // A number without an exponent; `raw` is its literal.
    bool number(std::string_view& raw);
    bool literal(std::string_view word);
    // Any one value; `raw` is a string's text between its quotes or a number's literal (else empty).
    // Containers are walked whole with a stack of their own (no depth limit, no recursion).
    bool value(JsonScanKind& kind, std::string_view& raw);
    // An object starting at its brace: each member's key (its raw text), kind and raw value go to
    // `member(key, kind, raw)`, which returns false to end the pass. True once the closing brace is read.
    template<class OnMember> bool object(OnMember&& member)
    {
        if (!take('{'))
            return false;
        space();
        if (take('}'))
            return true;
        while (true) {
            std::string_view key;
            JsonScanKind kind;
            std::string_view raw;
            if (!member_key(key) || !value(kind, raw) || !member(key, kind, raw))
                return false;
            space();
            if (take(','))
                space();
            else
                return take('}');
        }
    }

    // A member's key and its colon, with the space after it.
    bool member_key(std::string_view& key)
    {
        if (!string(key))
            return false;
        space();
        if (!take(':'))
            return false;
        space();
        return true;
    }

private:
    std::size_t string_step(unsigned char const* bytes, std::size_t at, std::size_t size);
    int hex4();
    bool scalar();
    bool container();

    std::string_view m_text;
    std::size_t m_at { 0 };
    std::vector<std::uint32_t>* m_decoded { nullptr };
};

// The text a checked string stands for (its raw text with the escapes decoded), appended to `out`.
void append_json_unescaped(std::string& out, std::string_view raw);

// A checked number's literal as the JSON library reads it into an unsigned integer: digits alone that fit
// 64 bits. Anything else (a sign, a fraction, a larger value) it reads as another kind of number.
bool json_unsigned_literal(std::string_view raw, unsigned long long& value);

} // namespace qf
