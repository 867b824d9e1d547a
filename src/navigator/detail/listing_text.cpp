/*
 * Measures and writes the JSON text of a row's strings and numbers with matching rules: one class
 * only adds up lengths, the other copies bytes into a span of fixed room. Both pick the plain or
 * the escaped form through the same test, so equal calls measure and write equal lengths.
 */
#include "navigator/detail/listing_text.h"

#include <charconv>
#include <cstdint>

namespace qf::navigator::detail {

namespace {

// Whether JsonPieceBuffer::string writes the text as it is between quotes (else through the escaping
// routine); the measuring and the writing below decide the same way.
bool plain_json_text(std::string_view text)
{
    for (unsigned char c : text) {
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\')
            return false;
    }
    return true;
}

// The largest 64-bit value, 18446744073709551615, has 20 digits, so to_chars always has room.
constexpr size_t MAX_DIGITS = 20;

} // namespace

void JsonSizeCounter::string(std::string_view text)
{
    if (plain_json_text(text)) {
        m_size += text.size() + 2;
        return;
    }
    m_scratch.clear();
    append_json_string(m_scratch, text);
    m_size += m_scratch.size();
}

void JsonSizeCounter::number(std::uint64_t value)
{
    char digits[MAX_DIGITS];
    m_size += static_cast<size_t>(std::to_chars(digits, digits + MAX_DIGITS, value).ptr - digits);
}

void JsonSpanWriter::put(void const* bytes, size_t count)
{
    // Compared with the room left before copying, so a piece that does not fit leaves the span as
    // it was.
    if (count > static_cast<size_t>(m_end - m_at))
        throw std::logic_error("A listing's rows took more than the room measured for them");
    std::memcpy(m_at, bytes, count);
    m_at += count;
}

void JsonSpanWriter::string(std::string_view text)
{
    if (plain_json_text(text)) {
        put("\"", 1);
        put(text.data(), text.size());
        put("\"", 1);
        return;
    }
    m_scratch.clear();
    append_json_string(m_scratch, text);
    put(m_scratch.data(), m_scratch.size());
}

void JsonSpanWriter::number(std::uint64_t value)
{
    char digits[MAX_DIGITS];
    auto const end = std::to_chars(digits, digits + MAX_DIGITS, value).ptr;
    put(digits, static_cast<size_t>(end - digits));
}

} // namespace qf::navigator::detail
