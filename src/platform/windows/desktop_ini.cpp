/*
 * Decodes the bytes of an ini file to UTF-8, then walks the lines once and collects known keys
 * while inside one section. Undecodable bytes give empty hints, the same answer as a file without
 * that section.
 */
#include "platform/windows/desktop_ini.h"

#include "common/text.h"

#include <cstdint>
#include <vector>

namespace qf::platform::windows::desktop_ini {

namespace {

std::optional<std::string> decode_utf16(std::string_view bytes, bool little_endian)
{
    return utf16_to_utf8(
        utf16_units_of(bytes, little_endian ? ByteOrder::LittleEndian : ByteOrder::BigEndian),
        Surrogates::Refuse);
}

} // namespace

std::optional<std::string> decode_ini_text(std::string_view bytes)
{
    // The marks are tested before the UTF-8 check, because the bytes FF and FE never occur in
    // valid UTF-8. Each mark is cut off so that it does not become part of the first line.
    if (bytes.starts_with("\xFF\xFE"))
        return decode_utf16(bytes.substr(2), true);
    if (bytes.starts_with("\xFE\xFF"))
        return decode_utf16(bytes.substr(2), false);
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    if (!is_valid_utf8(bytes))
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
        auto line = trim_view(raw);
        if (!line.empty() && !line.starts_with(';')) {
            if (line.starts_with('[')) {
                // Another header switches collecting off, and a repeated section switches it on
                // again, so its keys add to the earlier ones.
                in_view_state = ascii_lower(line) == "[viewstate]";
            } else if (in_view_state) {
                // Splitting at the first "=" leaves later ones in the value.
                if (auto eq = line.find('='); eq != std::string_view::npos) {
                    auto key = ascii_lower(trim_view(line.substr(0, eq)));
                    auto value = trim_view(line.substr(eq + 1));
                    // Quotes go from either end even when unpaired: Mode = "4" stores 4, and a
                    // value of quotes alone is stored as empty text, not as absent.
                    while (!value.empty() && value.front() == '"')
                        value.remove_prefix(1);
                    while (!value.empty() && value.back() == '"')
                        value.remove_suffix(1);
                    // The copy is needed because the view points into the local decoded text. A
                    // repeated key overwrites the earlier value.
                    auto stored = std::string(trim_view(value));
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
        // Checked after the line is handled, so a last line without a newline still counts.
        if (end == std::string_view::npos)
            break;
        rest = rest.substr(end + 1);
    }
    return hints;
}

} // namespace qf::platform::windows::desktop_ini
