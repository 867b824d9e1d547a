#include "common/json_text.h"

#include "common/json_full.h"
#include "common/text.h"

#include <charconv>
#include <cstring>

namespace qf {

void append_json_string(std::vector<std::uint8_t>& out, std::string_view text)
{
    static constexpr char HEX[] = "0123456789abcdef";
    // Most texts are plain ASCII with nothing to escape: copied in one go between their quotes.
    size_t plain = 0;
    while (plain < text.size()) {
        auto c = static_cast<unsigned char>(text[plain]);
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\')
            break;
        ++plain;
    }
    if (plain == text.size()) {
        auto at = out.size();
        out.resize(at + text.size() + 2);
        out[at] = '"';
        if (!text.empty())
            std::memcpy(out.data() + at + 1, text.data(), text.size());
        out[at + 1 + text.size()] = '"';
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
    if (m_after_key) {
        m_after_key = false;
        return;
    }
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

void JsonTextWriter::value_text(std::string_view json)
{
    before_value();
    raw(json);
}

} // namespace qf
