/*
 * Reads Windows-form paths, shell error codes and clipboard records with plain string and byte
 * work. The two path functions turn slashes into backslashes first and then cut the text at the
 * separators. Failure text comes from looking the code up, with the system's own wording for codes
 * that are not the copy engine's. The descriptor block is decoded at fixed offsets, and its names
 * are kept as they came; cutting folders off such a name is a separate step. The functions share
 * no state, so they can be called in any order.
 */
#include "file_ops/windows_formats.h"

#include "common/text.h"
#include "file_ops/paths.h"

#include <cstdio>

namespace qf::file_ops::windows {

namespace {

// Empty pieces are kept, so the result has at least one part: "srv\share" gives two, "srv\" gives
// "srv" and an empty one, and empty text gives a single empty part.
std::vector<std::string> split_backslashes(std::string_view rest)
{
    std::vector<std::string> parts;
    std::string current;
    for (char c : rest) {
        if (c == '\\') {
            parts.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    parts.push_back(current);
    return parts;
}

std::string hex_code(std::uint32_t code)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08x", code);
    return buffer;
}

// Puts four bytes together with the lowest first, whatever the host's byte order. Nothing is
// checked here: the caller must know that at + 4 bytes lie inside the block. The cast to unsigned
// char keeps a byte of 0x80 or more from spreading its sign into the higher bits.
std::uint32_t u32_at(std::string_view bytes, size_t at)
{
    std::uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

} // namespace

std::optional<std::string> volume_root_of_path(std::string_view raw)
{
    std::string text(trim_unicode_space(raw));
    if (text.empty())
        return std::nullopt;
    for (auto& c : text)
        if (c == '/')
            c = '\\';
    // The tests below read text[1], so a single character has to leave here.
    if (text.size() == 1)
        return std::nullopt;
    if (text.starts_with("\\\\")) {
        // Skips however many backslashes lead the text. Where there is nothing else, rest is
        // empty, splits into one part and ends in none, as a server without a share does.
        auto rest = std::string_view(text).substr(
            text.find_first_not_of('\\') == std::string::npos ? text.size() : text.find_first_not_of('\\'));
        auto parts = split_backslashes(rest);
        if (parts.size() < 2)
            return std::nullopt;
        return "\\\\" + parts[0] + "\\" + parts[1] + "\\";
    }
    // What follows the colon is not looked at: "c:file" gives "C:\" just as "c:/Users" does.
    if (text[1] == ':' && static_cast<unsigned char>(text[0]) < 0x80) {
        char letter = text[0];
        if (letter >= 'a' && letter <= 'z')
            letter = static_cast<char>(letter - 'a' + 'A');
        return std::string(1, letter) + ":\\";
    }
    return std::nullopt;
}

std::optional<std::string> volume_key(std::string_view raw)
{
    std::string text(raw);
    for (auto& c : text)
        if (c == '/')
            c = '\\';
    text = std::string(trim_unicode_space(text));
    if (text.size() < 2)
        return std::nullopt;
    if (text.starts_with("\\\\")) {
        auto parts = split_backslashes(std::string_view(text).substr(2));
        if (parts.size() < 2)
            return std::nullopt;
        // Lower case lets two spellings of one place compare equal: "\\SRV\Share" and
        // "//srv/share/dir" both give "\\srv\share".
        return ascii_lower("\\\\" + parts[0] + "\\" + parts[1]);
    }
    bool letter = (text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z');
    if (letter && text[1] == ':')
        return ascii_lower(text.substr(0, 2));
    return std::nullopt;
}

std::optional<std::string> copy_engine_reason(std::uint32_t code)
{
    // The mask keeps the failure bit and the facility but drops bits 29 and 30, so those two do
    // not matter: 0x80270022 and 0xC0270022 both pass and give the reason for 0x22.
    if ((code & 0x9FFF0000u) != 0x80270000u)
        return std::nullopt;
    auto low = code & 0xFFFFu;
    if (low > 0x48)
        return "the shell's file operation failed";
    switch (low) {
    case 0x00:
    case 0x01:
        return "the operation was cancelled";
    case 0x02:
        return "the operation requires elevation";
    case 0x1B:
        return "invalid source path";
    case 0x1C:
        return "invalid destination path";
    case 0x1D:
        return "the source path is too long";
    case 0x1E:
        return "the destination path would be too long";
    case 0x1F:
        return "the source is a root directory";
    case 0x21:
        return "access denied to the source";
    case 0x22:
        return "access denied to the destination";
    case 0x23:
        return "the source does not exist or is unavailable";
    case 0x24:
        return "the destination does not exist or is unavailable";
    case 0x25:
        return "the source is on a disconnected network location";
    case 0x26:
        return "the destination is on a disconnected network location";
    case 0x27:
        return "the source is in use by another process";
    case 0x28:
        return "the destination is in use by another process";
    case 0x29:
    case 0x2A:
    case 0x2B:
    case 0x2C:
        return "the destination already exists";
    case 0x32:
    case 0x33:
        return "the destination is full";
    case 0x35:
        return "the source cannot be reached";
    case 0x36:
        return "the Recycle Bin is not available on this drive";
    case 0x37:
        return "the item is too large for the Recycle Bin";
    case 0x38:
        return "the item is too deep for the Recycle Bin";
    case 0x3A:
        return "the Recycle Bin could not be found or is unavailable";
    case 0x3D:
        return "the directory is not empty";
    case 0x3F:
        return "the item is read-only";
    case 0x43:
        return "the item cannot be moved out of the Recycle Bin";
    case 0x45:
    case 0x46:
        return "the storage provider of the item is unavailable";
    case 0x48:
        return "blocked by policy";
    default:
        return "the shell's file operation failed";
    }
}

std::string describe_shell_failure(std::uint32_t code, std::string_view system_text)
{
    // For example 0x80270022 becomes "windows error: access denied to the destination
    // (0x80270022)"; system_text is used only when the code is not one of the copy engine's.
    if (auto reason = copy_engine_reason(code))
        return "windows error: " + *reason + " (" + hex_code(code) + ")";
    return "windows error: " + std::string(system_text);
}

std::vector<VirtualFileDescriptor> parse_file_group_descriptor(std::string_view block)
{
    std::vector<VirtualFileDescriptor> out;
    // 596 bytes are the 4-byte count and one record of 592 bytes, the least that can hold a
    // descriptor.
    if (block.size() < 596)
        return out;
    // The count in the block is capped by the records that fit, which keeps every read below
    // inside it: a block of 1188 bytes holds (1188 - 596) / 592 + 1 = 2, whatever the count says.
    auto count = std::min<std::uint64_t>(u32_at(block, 0), (block.size() - 596) / 592 + 1);
    for (std::uint64_t k = 0; k < count; ++k) {
        auto at = 4 + 592 * static_cast<size_t>(k);
        VirtualFileDescriptor descriptor;
        descriptor.is_folder = (u32_at(block, at + 36) & 0x10) != 0;
        // The name field holds 260 UTF-16 units and ends at a zero unit or at the end of the
        // field, so a name that fills it needs no terminator.
        for (size_t unit = 0; unit < 260; ++unit) {
            auto offset = at + 72 + unit * 2;
            char32_t cp = static_cast<unsigned char>(block[offset])
                | (static_cast<unsigned char>(block[offset + 1]) << 8);
            if (cp == 0)
                break;
            if (cp >= 0xD800 && cp <= 0xDBFF && unit + 1 < 260) {
                auto next_at = offset + 2;
                char32_t low = static_cast<unsigned char>(block[next_at])
                    | (static_cast<unsigned char>(block[next_at + 1]) << 8);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    // A surrogate pair becomes one code point: 0xD83D and 0xDE00 give 0x10000 +
                    // (0x3D << 10) + 0x200 = 0x1F600. The extra step of unit passes over the
                    // second half.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    ++unit;
                } else {
                    // Only the unpaired first half is replaced; the unit after it is decoded on
                    // its own in the next round.
                    cp = 0xFFFD;
                }
            } else if (cp >= 0xD800 && cp <= 0xDFFF) {
                cp = 0xFFFD;
            }
            append_utf8(descriptor.name, cp);
        }
        out.push_back(std::move(descriptor));
    }
    return out;
}

std::optional<std::string> virtual_file_name(std::string_view name)
{
    // Both separators count on any host: "dir\a.txt" and "dir/a.txt" give "a.txt", while "dir/"
    // leaves nothing and gives none.
    auto cut = name.find_last_of("\\/");
    auto last = cut == std::string_view::npos ? name : name.substr(cut + 1);
    if (last.empty() || last == "." || last == "..")
        return std::nullopt;
    return std::string(last);
}

} // namespace qf::file_ops::windows
