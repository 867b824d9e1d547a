#include "platform/windows/desktop_ini.h"

#include "common/text.h"

#include <cstdint>
#include <vector>

namespace qf::platform::windows::desktop_ini {

namespace {

std::optional<std::string> decode_utf16(std::string_view bytes, bool little_endian)
{
    std::vector<std::uint16_t> units;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        auto a = static_cast<unsigned char>(bytes[i]);
        auto b = static_cast<unsigned char>(bytes[i + 1]);
        units.push_back(static_cast<std::uint16_t>(little_endian ? (a | (b << 8)) : ((a << 8) | b)));
    }
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        std::uint32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
                return std::nullopt;
            append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00u));
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::nullopt;
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

bool valid_utf8(std::string_view text)
{
    for (size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        size_t len = c < 0x80    ? 1
            : (c & 0xE0) == 0xC0 ? 2
            : (c & 0xF0) == 0xE0 ? 3
            : (c & 0xF8) == 0xF0 ? 4
                                 : 0;
        if (len == 0 || i + len > text.size())
            return false;
        std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (size_t k = 1; k < len; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (next & 0x3F);
        }
        bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

std::string_view trim(std::string_view text)
{
    auto is_blank
        = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string ascii_lower(std::string_view text)
{
    std::string out(text);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

} // namespace

std::optional<std::string> decode_ini_text(std::string_view bytes)
{
    if (bytes.starts_with("\xFF\xFE"))
        return decode_utf16(bytes.substr(2), true);
    if (bytes.starts_with("\xFE\xFF"))
        return decode_utf16(bytes.substr(2), false);
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    if (!valid_utf8(bytes))
        return std::nullopt;
    return std::string(bytes);
}

ViewStateHints parse_view_state(std::string_view bytes)
{
    ViewStateHints hints;
    auto text = decode_ini_text(bytes);
    if (!text)
        return hints;
    bool in_view_state = false;
    std::string_view rest = *text;
    for (;;) {
        auto end = rest.find('\n');
        auto raw = rest.substr(0, end);
        auto line = trim(raw);
        if (!line.empty() && !line.starts_with(';')) {
            if (line.starts_with('[')) {
                in_view_state = ascii_lower(line) == "[viewstate]";
            } else if (in_view_state) {
                if (auto eq = line.find('='); eq != std::string_view::npos) {
                    auto key = ascii_lower(trim(line.substr(0, eq)));
                    auto value = trim(line.substr(eq + 1));
                    while (!value.empty() && value.front() == '"')
                        value.remove_prefix(1);
                    while (!value.empty() && value.back() == '"')
                        value.remove_suffix(1);
                    auto stored = std::string(trim(value));
                    if (key == "foldertype")
                        hints.folder_type = stored;
                    else if (key == "mode")
                        hints.mode = stored;
                    else if (key == "vid")
                        hints.vid = stored;
                    else if (key == "iconsize")
                        hints.icon_size = stored;
                    else if (key == "sort")
                        hints.sort = stored;
                }
            }
        }
        if (end == std::string_view::npos)
            break;
        rest = rest.substr(end + 1);
    }
    return hints;
}

} // namespace qf::platform::windows::desktop_ini
