/*
 * Translates between lists of paths and the forms in which file lists travel over a clipboard: the
 * Windows HDROP block with its drop effect, and the GNOME and URI-list texts. Nothing here keeps
 * state or touches the file system. Encoders go path by path through encode_utf16 or file_uri, and
 * parsers undo that, leaving out an entry they cannot use instead of failing the whole list. The
 * GNOME text is a mode line above a URI list, so its parser passes everything after the first line
 * to parse_uri_list.
 */
#include "file_ops/clipboard_formats.h"

#include "common/text.h"
#include "file_ops/paths.h"

namespace qf::file_ops {

namespace {

// The lowest byte goes first whatever the host's byte order: 20 becomes 14 00 00 00.
void put_u32(std::string& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Bytes past the end count as 0, so short input never causes a read out of range and empty input
// gives 0.
std::uint32_t get_u32(std::string_view bytes, size_t at)
{
    std::uint32_t value = 0;
    for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

// UTF-16 units of a name, strictly: an unpaired surrogate makes it undecodable.
std::optional<std::string> decode_utf16(std::vector<char16_t> const& units)
{
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t cp = units[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
                return std::nullopt;
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600. The extra step of i then skips the low half.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return std::nullopt;
        }
        append_utf8(out, cp);
    }
    return out;
}

std::u16string encode_utf16(std::string_view text)
{
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        // These values stand for a byte that starts no sequence and for a sequence cut off by the
        // end of the text: one byte is used up and U+FFFD comes out.
        char32_t cp = 0xFFFD;
        size_t len = 1;
        // The 0x3F masks also clear the sign bits that a negative char brings along when it is
        // widened to int.
        if (c < 0x80)
            cp = c;
        else if ((c & 0xE0) == 0xC0 && i + 1 < text.size())
            cp = ((c & 0x1F) << 6) | (text[i + 1] & 0x3F), len = 2;
        else if ((c & 0xF0) == 0xE0 && i + 2 < text.size())
            cp = ((c & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F), len = 3;
        else if ((c & 0xF8) == 0xF0 && i + 3 < text.size())
            cp = ((c & 0x07) << 18) | ((text[i + 1] & 0x3F) << 12) | ((text[i + 2] & 0x3F) << 6)
                | (text[i + 3] & 0x3F),
            len = 4;
        i += len;
        if (cp >= 0x10000) {
            // The reverse of the sum in decode_utf16: 0x1F600 - 0x10000 = 0xF600, whose upper ten
            // bits are 0x3D and lower ten 0x200, giving D83D DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// Invalid UTF-8 sequences of a narrow name become U+FFFD.
std::string lossy_utf8(std::string_view bytes)
{
    if (is_valid_utf8(bytes))
        return std::string(bytes);
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x80)
            out.push_back(static_cast<char>(c));
        else
            out += "\xEF\xBF\xBD";
    }
    return out;
}

} // namespace

std::string encode_hdrop(std::vector<std::string> const& paths)
{
    std::string block;
    // The header is five 32-bit fields. The first is the offset of the names, 20, right behind the
    // header; the last, at byte 16, says that the names are UTF-16. parse_hdrop does not look at
    // the three between.
    put_u32(block, 20);
    put_u32(block, 0);
    put_u32(block, 0);
    put_u32(block, 0);
    put_u32(block, 1);
    for (auto const& path : paths) {
        for (auto unit : encode_utf16(path)) {
            block.push_back(static_cast<char>(unit & 0xFF));
            block.push_back(static_cast<char>(unit >> 8));
        }
        block.append(2, '\0');
    }
    // An empty name ends the list. An empty path among `paths` would look the same to a reader and
    // hide those after it, so callers need to pass none.
    block.append(2, '\0');
    return block;
}

std::vector<std::string> parse_hdrop(std::string_view block)
{
    std::vector<std::string> names;
    if (block.size() < 20)
        return names;
    auto offset = get_u32(block, 0);
    // The offset comes from the block itself, and substr throws when it lies past the end.
    if (offset >= block.size())
        return names;
    bool wide = get_u32(block, 16) != 0;
    auto list = block.substr(offset);
    auto keep = [&](std::string name) {
        auto trimmed = trim_unicode(name);
        if (!trimmed.empty())
            names.emplace_back(trimmed);
    };
    if (wide) {
        std::vector<char16_t> units;
        // A name is kept only once its zero unit is reached, so a last name that is cut off is
        // left out, as is a single odd byte at the end.
        for (size_t i = 0; i + 1 < list.size(); i += 2) {
            auto unit = static_cast<char16_t>(
                static_cast<unsigned char>(list[i]) | (static_cast<unsigned char>(list[i + 1]) << 8));
            if (unit != 0) {
                units.push_back(unit);
                continue;
            }
            // A zero unit with no name before it is the end of the list; bytes after it are
            // ignored.
            if (units.empty())
                break;
            // A name with an unpaired surrogate is skipped on its own and the others stay.
            if (auto name = decode_utf16(units))
                keep(*name);
            units.clear();
        }
    } else {
        std::string current;
        for (char c : list) {
            if (c != '\0') {
                current.push_back(c);
                continue;
            }
            if (current.empty())
                break;
            keep(lossy_utf8(current));
            current.clear();
        }
    }
    return names;
}

std::string encode_drop_effect(std::string_view mode)
{
    std::string out;
    // These are the Windows drop effects, 2 for a move and 1 for a copy; any mode other than "cut"
    // is written as a copy.
    put_u32(out, mode == "cut" ? 2 : 1);
    return out;
}

std::string mode_from_drop_effect(std::string_view bytes)
{
    std::uint32_t value = get_u32(bytes.substr(0, std::min<size_t>(bytes.size(), 4)), 0);
    // Only the two low bits count, and both must fit: 2 and 6 are "cut", while 1, 3 (copy and move
    // both offered) and empty input are "copy".
    return (value & 3) == 2 ? "cut" : "copy";
}

std::string file_uri(std::string_view path)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : path) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/'
            || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::optional<std::string> path_from_file_uri(std::string_view uri)
{
    if (!starts_with_ignore_ascii_case(uri, "file://"))
        return std::nullopt;
    auto rest = uri.substr(7);
    // "file://localhost/x" and "file:///x" name the same local file; other hosts are not ours.
    if (starts_with_ignore_ascii_case(rest, "localhost/"))
        rest.remove_prefix(9);
    // Only the nine letters of "localhost" were removed, so a local path still starts with its
    // slash here, and text that starts with another host does not.
    if (!rest.starts_with("/"))
        return std::nullopt;
    // Decoding comes before the NUL test because "%00" turns into a NUL only here.
    std::string path = percent_decode(rest);
    // A NUL would cut the path short at every system call.
    if (path.find('\0') != std::string::npos)
        return std::nullopt;
    return path;
}

std::string gnome_copied_files(std::vector<std::string> const& paths, std::string_view mode)
{
    std::string out = mode == "cut" ? "cut" : "copy";
    for (auto const& path : paths)
        out += "\n" + file_uri(path);
    return out;
}

std::string uri_list(std::vector<std::string> const& paths)
{
    std::string out;
    for (auto const& path : paths)
        out += file_uri(path) + "\r\n";
    return out;
}

std::vector<std::string> parse_uri_list(std::string_view text)
{
    std::vector<std::string> paths;
    size_t start = 0;
    // After a final line break `start` equals the size; the search then finds nothing and one
    // empty line ends the loop.
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        line = trim_unicode(line);
        // "#" starts a comment line in a URI list. Lines with another scheme or a foreign host are
        // skipped.
        if (!line.empty() && !line.starts_with("#"))
            if (auto path = path_from_file_uri(line))
                paths.push_back(*path);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return paths;
}

std::optional<platform::ClipboardFiles> parse_gnome_copied_files(std::string_view text)
{
    auto newline = text.find('\n');
    // Without a line break this takes the whole text, and trimming also removes the "\r" of a
    // "\r\n" ending.
    auto first = trim_unicode(text.substr(0, newline));
    if (first != "copy" && first != "cut")
        return std::nullopt;
    platform::ClipboardFiles files;
    files.mode = std::string(first);
    if (newline != std::string_view::npos)
        files.paths = parse_uri_list(text.substr(newline + 1));
    // A mode with no usable local path counts as no file list, so a result always holds at least
    // one path.
    if (files.paths.empty())
        return std::nullopt;
    return files;
}

} // namespace qf::file_ops
