/*
 * Extracts the target path from the bytes of a .lnk file by walking its fixed header, the optional
 * item-ID list and the link-info block in that order. A failed check of the header or of the block
 * sizes gives nullopt, while a link with no path to read gives an empty string. Reader decodes
 * little-endian numbers, and the two string helpers turn Latin-1 or UTF-16LE text into UTF-8.
 * Offsets found in link-info count from the start of that block, those of the network part from
 * its own start.
 */
#include "platform/windows/shell_link.h"

#include "common/text.h"

#include <cstdint>

namespace qf::platform::windows {

namespace {

constexpr std::uint32_t HAS_ID_LIST = 0x1;
constexpr std::uint32_t HAS_LINK_INFO = 0x2;
constexpr std::uint32_t FORCE_NO_LINK_INFO = 0x100;
constexpr std::uint32_t LOCAL_BASE_PATH = 0x1;
constexpr std::uint32_t NETWORK_LINK = 0x2;
constexpr std::uint8_t LINK_CLSID[16]
    = { 0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 };

struct Reader {
    std::string_view data;
    // Subtracting after the first test avoids the wrap-around that offset + width could have. u16
    // and u32 do not check, so a caller must have proved the range first.
    bool has(size_t offset, size_t width) const
    {
        return offset <= data.size() && width <= data.size() - offset;
    }
    std::uint32_t u32(size_t offset) const
    {
        std::uint32_t v = 0;
        // Goes from the last byte to the first, so 4C 00 00 00 gives 0x4C.
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | static_cast<unsigned char>(data[offset + static_cast<size_t>(i)]);
        return v;
    }
    std::uint16_t u16(size_t offset) const
    {
        return static_cast<std::uint16_t>(
            static_cast<unsigned char>(data[offset]) | (static_cast<unsigned char>(data[offset + 1]) << 8));
    }
};

// A NUL-ended single-byte string (read as Latin-1) inside [begin, end).
std::string ansi_at(Reader const& r, size_t offset, size_t end)
{
    std::string out;
    for (size_t i = offset; i < end && i < r.data.size(); ++i) {
        auto c = static_cast<unsigned char>(r.data[i]);
        if (c == 0)
            break;
        append_utf8(out, c);
    }
    return out;
}

// A NUL-ended UTF-16LE string inside [begin, end); unpaired surrogates become U+FFFD.
std::string utf16_at(Reader const& r, size_t offset, size_t end)
{
    std::u16string units;
    // Each unit needs two bytes, so an odd last byte is ignored.
    for (size_t i = offset; i + 1 < end && i + 1 < r.data.size(); i += 2) {
        auto unit = static_cast<char16_t>(r.u16(i));
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    return *utf16_to_utf8(units, Surrogates::Replace);
}

} // namespace

std::optional<std::string> shell_link_target(std::string_view bytes)
{
    Reader r { bytes };
    // Covers the whole fixed header, so the reads of the class id and the flags need no check of
    // their own.
    if (!r.has(0, 76) || r.u32(0) != 0x4C)
        return std::nullopt;
    for (size_t i = 0; i < 16; ++i) {
        if (static_cast<unsigned char>(bytes[4 + i]) != LINK_CLSID[i])
            return std::nullopt;
    }
    auto flags = r.u32(20);
    size_t pos = 76;
    if (flags & HAS_ID_LIST) {
        if (!r.has(pos, 2))
            return std::nullopt;
        // The 16-bit size does not count its own two bytes: a list of 20 bytes moves pos from 76
        // to 98.
        pos += 2 + r.u16(pos);
    }
    if (!(flags & HAS_LINK_INFO) || (flags & FORCE_NO_LINK_INFO))
        return std::string();
    if (!r.has(pos, 28))
        return std::nullopt;
    size_t const info = pos;
    auto info_size = r.u32(info);
    auto header_size = r.u32(info + 4);
    // With the header no larger than the block, header_size >= 0x24 also proves that the offset
    // fields at 0x1C and 0x20 lie inside the data.
    if (info_size < 28 || !r.has(info, info_size) || header_size > info_size)
        return std::nullopt;
    size_t const end = info + info_size;
    auto info_flags = r.u32(info + 8);
    bool unicode = header_size >= 0x24;
    std::string suffix;
    if (unicode && r.has(info, 0x24)) {
        auto off = r.u32(info + 0x20);
        if (off != 0 && off < info_size)
            suffix = utf16_at(r, info + off, end);
    } else {
        auto off = r.u32(info + 0x18);
        if (off != 0 && off < info_size)
            suffix = ansi_at(r, info + off, end);
    }
    if (info_flags & LOCAL_BASE_PATH) {
        std::string base;
        if (unicode) {
            auto off = r.u32(info + 0x1C);
            if (off != 0 && off < info_size)
                base = utf16_at(r, info + off, end);
        } else {
            auto off = r.u32(info + 0x10);
            if (off != 0 && off < info_size)
                base = ansi_at(r, info + off, end);
        }
        // Joined without a separator: "C:\work\" and "a.txt" give "C:\work\a.txt".
        return base + suffix;
    }
    if (info_flags & NETWORK_LINK) {
        auto off = r.u32(info + 0x14);
        if (off == 0 || !r.has(info + off, 20) || off >= info_size)
            return std::string();
        size_t const net = info + off;
        auto net_name_offset = r.u32(net + 8);
        std::string name;
        if (net_name_offset > 0x14 && r.has(net, 0x1C)) {
            auto uoff = r.u32(net + 0x14);
            name = utf16_at(r, net + uoff, end);
        } else {
            name = ansi_at(r, net + net_name_offset, end);
        }
        if (name.empty())
            return std::string();
        // Here the separator is added: "\\srv\share" and "a.txt" give "\\srv\share\a.txt".
        return suffix.empty() ? name : name + "\\" + suffix;
    }
    return std::string();
}

} // namespace qf::platform::windows
