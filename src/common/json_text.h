#pragma once

// Writes compact JSON text straight into a byte buffer, for answers too large to build as a value tree
// first. The text is the same as dump_compact of the equivalent value: strings are escaped the same way
// (quote, backslash and control characters; other bytes as they are, so UTF-8 passes through).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace qf {

void append_json_string(std::vector<std::uint8_t>& out, std::string_view text);

// Maps the pages of a large reserved text ahead of the writing, a step at a time, so the kernel fills them
// in one call per step instead of one page fault per page (a fault is costly, above all in a virtual
// machine). Call ahead() as the text grows; only the reserved memory is touched, and at most one step
// beyond what is written. Best effort: where the system cannot do it, the pages fault in as before.
class TextPrefault {
public:
    explicit TextPrefault(std::vector<std::uint8_t>& out)
        : m_out(out)
    {
    }
    void ahead()
    {
        if (m_out.size() + MARGIN > m_done && m_done < m_out.capacity())
            map_next();
    }

private:
    static constexpr size_t STEP = 256 << 10;
    static constexpr size_t MARGIN = 16 << 10; // the next step is mapped this far before it is reached
    void map_next();

    std::vector<std::uint8_t>& m_out;
    size_t m_done { 0 }; // bytes from the start of the buffer handled so far
};

// Writes one small JSON value (a listing's row) by hand into a buffer of its own and appends it to the text
// in one piece: a row is a dozen short pieces, and copying each into the text on its own costs more than
// writing them. The caller writes the punctuation and the member names as literals; the texts it gives
// string() are escaped as append_json_string escapes them.
class JsonPieceBuffer {
public:
    explicit JsonPieceBuffer(std::vector<std::uint8_t>& out)
        : m_out(out)
    {
    }
    ~JsonPieceBuffer() { flush(); }
    JsonPieceBuffer(JsonPieceBuffer const&) = delete;
    JsonPieceBuffer& operator=(JsonPieceBuffer const&) = delete;

    // JSON text as it is: punctuation, member names with their quotes, true, false, null.
    template<size_t N> void literal(char const (&text)[N]) { put(text, N - 1); }
    void string(std::string_view text);
    void number(std::uint64_t value);
    void number_or_null(bool present, std::uint64_t value)
    {
        if (present)
            number(value);
        else
            literal("null");
    }
    // Appends what is buffered to the text.
    void flush()
    {
        m_out.insert(m_out.end(), m_buffer, m_buffer + m_size);
        m_size = 0;
    }

private:
    static constexpr size_t CAPACITY = 1024;
    void put(char const* bytes, size_t count)
    {
        if (m_size + count > CAPACITY)
            flush();
        if (count > CAPACITY) {
            auto const* first = reinterpret_cast<std::uint8_t const*>(bytes);
            m_out.insert(m_out.end(), first, first + count);
            return;
        }
        std::memcpy(m_buffer + m_size, bytes, count);
        m_size += count;
    }

    std::vector<std::uint8_t>& m_out;
    std::uint8_t m_buffer[CAPACITY];
    size_t m_size { 0 };
};

class JsonTextWriter {
public:
    explicit JsonTextWriter(std::vector<std::uint8_t>& out)
        : m_out(out)
    {
    }

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }
    // An object member's name; the value follows with one of the calls below.
    void key(std::string_view name);
    void string(std::string_view text);
    void number(std::uint64_t value);
    void boolean(bool value);
    void null();
    // A value already written as compact JSON text (one complete value), put in as it is.
    void value_text(std::string_view json);

private:
    void open(char bracket);
    void close(char bracket);
    void before_value();
    void raw(std::string_view text) { m_out.insert(m_out.end(), text.begin(), text.end()); }

    std::vector<std::uint8_t>& m_out;
    std::vector<bool> m_first; // per open container: no member written yet
    bool m_after_key { false };
};

} // namespace qf
