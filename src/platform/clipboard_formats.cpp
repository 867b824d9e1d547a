/*
 * Converts lists of file paths, with their copy or cut mode, to and from the byte and text forms
 * that desktops put on the clipboard. The writers build a whole block in memory; the readers
 * accept foreign data, drop entries they cannot use and keep the rest. The two text readers share
 * one path: the gnome form checks its first line, then hands the remainder to the URI list reader,
 * which converts line by line. No state is shared between calls.
 */
#include "platform/clipboard_formats.h"

#include "common/text.h"

namespace qf::platform {

namespace {

void put_u32(std::string& out, std::uint32_t value)
{
    // Least significant byte first, whatever the host's own order: 20 becomes 14 00 00 00 in hex.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Bytes past the end count as zero, so a one-byte input of 02 reads as 2.
std::uint32_t get_u32(std::string_view bytes, size_t at)
{
    std::uint32_t value = 0;
    for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

} // namespace

std::string encode_hdrop(std::vector<std::string> const& paths)
{
    std::string block;
    // The 20-byte header: the offset of the names, a point of two zeros, a zero flag, then 1 for
    // UTF-16 names.
    put_u32(block, 20);
    put_u32(block, 0);
    put_u32(block, 0);
    put_u32(block, 0);
    put_u32(block, 1);
    for (auto const& path : paths) {
        append_utf16le(block, utf8_to_utf16(path));
        block.append(2, '\0');
    }
    // A second zero unit after the last name ends the list. For the single path "/a" the block is
    // 20 + 4 + 2 + 2 = 28 bytes.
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
        auto trimmed = trim_unicode_space(name);
        if (!trimmed.empty())
            names.emplace_back(trimmed);
    };
    if (wide) {
        std::u16string units;
        for (auto unit : utf16_units_of(list, ByteOrder::LittleEndian)) {
            if (unit != 0) {
                units.push_back(unit);
                continue;
            }
            // A zero with nothing collected before it is the list's end mark; later bytes are
            // ignored. A name is kept when its zero arrives, so a trailing one without a
            // terminator is dropped.
            if (units.empty())
                break;
            // A name with an unpaired surrogate is skipped while the others are still read.
            if (auto name = utf16_to_utf8(units, Surrogates::Refuse))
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
            keep(to_valid_utf8(current));
            current.clear();
        }
    }
    return names;
}

std::string encode_drop_effect(std::string_view mode)
{
    std::string out;
    put_u32(out, mode == "cut" ? 2 : 1);
    return out;
}

std::string mode_from_drop_effect(std::string_view bytes)
{
    std::uint32_t value = get_u32(bytes.substr(0, std::min<size_t>(bytes.size(), 4)), 0);
    // Just the copy (1) and move (2) bits count: 2 and 6 give "cut", while 1, 5, 3 and empty input
    // give "copy".
    return (value & 3) == 2 ? "cut" : "copy";
}

std::optional<std::string> path_from_file_uri(std::string_view uri)
{
    if (!starts_with_ignore_ascii_case(uri, "file://"))
        return std::nullopt;
    auto rest = uri.substr(7);
    // "file://localhost/x" and "file:///x" name the same local file; other hosts are not ours.
    if (starts_with_ignore_ascii_case(rest, "localhost/"))
        rest.remove_prefix(9);
    if (!rest.starts_with("/"))
        return std::nullopt;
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
    // Equality is allowed because a final newline leaves start at the size; that last round sees
    // an empty line and stops.
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        line = trim_unicode_space(line);
        // Lines starting with # are comments in this format. A URI that names no local file is
        // passed over without failing the list.
        if (!line.empty() && !line.starts_with("#"))
            if (auto path = path_from_file_uri(line))
                paths.push_back(*path);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return paths;
}

std::optional<ClipboardFiles> parse_gnome_copied_files(std::string_view text)
{
    auto newline = text.find('\n');
    auto first = trim_unicode_space(text.substr(0, newline));
    if (first != "copy" && first != "cut")
        return std::nullopt;
    ClipboardFiles files;
    files.mode = std::string(first);
    if (newline != std::string_view::npos)
        files.paths = parse_uri_list(text.substr(newline + 1));
    // The word alone is not enough: ordinary text reading "copy" must not pass for a file list.
    if (files.paths.empty())
        return std::nullopt;
    return files;
}

} // namespace qf::platform
