/*
 * Turns texts, numbers and nesting into compact JSON bytes appended to a vector the caller owns.
 * Both writers hand text that needs escaping to append_json_string, so the two forms agree.
 * JsonTextWriter places commas from a stack of open containers, which needs every open matched by
 * a close and every key followed by one value. JsonPieceBuffer collects short pieces first, so its
 * bytes reach the vector only on a flush. TextPrefault writes no text; it only prepares the
 * vector's reserved pages.
 */
#include "common/json_text.h"

#include "common/json_full.h"
#include "common/json_scan.h"
#include "common/text.h"

#include <algorithm>
#include <charconv>
#include <sys/mman.h>
#include <unistd.h>

namespace qf {

// Takes one of three paths: plain ASCII is copied whole, invalid UTF-8 goes through the JSON
// library, and the rest is copied in runs broken at each byte that needs an escape.
void append_json_string(std::vector<std::uint8_t>& out, std::string_view text)
{
    static constexpr char HEX[] = "0123456789abcdef";
    // Most texts are plain ASCII with nothing to escape: copied in one go between their quotes.
    size_t const plain
        = json_next_special(reinterpret_cast<unsigned char const*>(text.data()), 0, text.size());
    if (plain == text.size()) {
        // Appended without resize(), which would first fill the new bytes with zeros.
        auto const* bytes = reinterpret_cast<std::uint8_t const*>(text.data());
        out.push_back('"');
        out.insert(out.end(), bytes, bytes + text.size());
        out.push_back('"');
        return;
    }
    if (!is_valid_utf8(text)) {
        // Rare: replace the broken sequences exactly as dump_compact does.
        auto replaced = dump_compact(Json(std::string(text)));
        out.insert(out.end(), replaced.begin(), replaced.end());
        return;
    }
    out.push_back('"');
    size_t run = 0; // bytes since the last escape, copied in one go
    auto flush = [&](size_t end) {
        out.insert(out.end(), text.begin() + static_cast<std::ptrdiff_t>(run),
            text.begin() + static_cast<std::ptrdiff_t>(end));
    };
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // The byte is unsigned, so those past ASCII count as 0x80 or more and stay in the run.
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        flush(i);
        run = i + 1;
        out.push_back('\\');
        switch (c) {
        case '"':
            out.push_back('"');
            break;
        case '\\':
            out.push_back('\\');
            break;
        case '\b':
            out.push_back('b');
            break;
        case '\f':
            out.push_back('f');
            break;
        case '\n':
            out.push_back('n');
            break;
        case '\r':
            out.push_back('r');
            break;
        case '\t':
            out.push_back('t');
            break;
        default:
            for (char ch : { 'u', '0', '0', HEX[c >> 4], HEX[c & 15] })
                out.push_back(static_cast<std::uint8_t>(ch));
        }
    }
    flush(text.size());
    out.push_back('"');
}

void JsonTextWriter::before_value()
{
    // key() has already dealt with the comma, so the value after it must not add another.
    if (m_after_key) {
        m_after_key = false;
        return;
    }
    // In [1,2] the flag is true before 1, so no comma is written, and false before 2, so one is.
    // At the top level there is no container and no comma.
    if (!m_first.empty()) {
        if (!m_first.back())
            m_out.push_back(',');
        m_first.back() = false;
    }
}

void JsonTextWriter::open(char bracket)
{
    before_value();
    m_out.push_back(static_cast<std::uint8_t>(bracket));
    // Pushed only after before_value(), which has to look at the enclosing container's flag.
    m_first.push_back(true);
}

void JsonTextWriter::close(char bracket)
{
    m_out.push_back(static_cast<std::uint8_t>(bracket));
    m_first.pop_back();
}

void JsonTextWriter::key(std::string_view name)
{
    before_value();
    append_json_string(m_out, name);
    m_out.push_back(':');
    m_after_key = true;
}

void JsonPieceBuffer::string(std::string_view text)
{
    // What is buffered must go out before the escaped text, or the pieces would land out of order.
    if (json_next_special(reinterpret_cast<unsigned char const*>(text.data()), 0, text.size())
        != text.size()) {
        // Text with something to escape (or beyond ASCII) is written by the one escaping routine.
        flush();
        append_json_string(m_out, text);
        return;
    }
    put("\"", 1);
    put(text.data(), text.size());
    put("\"", 1);
}

void JsonPieceBuffer::number(std::uint64_t value)
{
    // The largest 64-bit value, 18446744073709551615, has 20 digits, so the conversion cannot run
    // out of room.
    constexpr size_t MAX_DIGITS = 20;
    if (m_size + MAX_DIGITS > CAPACITY)
        flush();
    auto* first = reinterpret_cast<char*>(m_buffer + m_size);
    auto end = std::to_chars(first, first + MAX_DIGITS, value).ptr;
    m_size += static_cast<size_t>(end - first);
}

void TextPrefault::map_next()
{
    static auto const page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    auto const base = reinterpret_cast<std::uintptr_t>(m_out.data());
    auto const end = std::min(m_out.capacity(), m_done + STEP);
    // Whole pages only: the partial pages at either end fault in as usual.
    auto const from = (base + m_done + page - 1) / page * page;
    // With 4096-byte pages and a buffer starting 100 bytes into one, the first step covers offsets
    // 4096 to 262144 from that page's start.
    auto const to = (base + end) / page * page;
#ifdef MADV_POPULATE_WRITE
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#endif
    // Advances even when nothing was mapped, so a step that fails is not tried again.
    m_done = end;
}

void JsonTextWriter::string(std::string_view text)
{
    before_value();
    append_json_string(m_out, text);
}

void JsonTextWriter::number(std::uint64_t value)
{
    before_value();
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    raw(std::string_view(digits, static_cast<size_t>(end - digits)));
}

void JsonTextWriter::boolean(bool value)
{
    before_value();
    raw(value ? "true" : "false");
}

void JsonTextWriter::null()
{
    before_value();
    raw("null");
}

// The text is not checked: anything but one complete value breaks the document around it.
void JsonTextWriter::value_text(std::string_view json)
{
    before_value();
    raw(json);
}

} // namespace qf
