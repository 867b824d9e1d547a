/*
 * Builds the query bytes for the Everything search service and parses its reply into hits. Numbers
 * are little-endian 32-bit values and strings are UTF-16LE, both handled byte by byte, so neither
 * host byte order nor alignment matters. The parser checks the header and the record table before
 * reading records, then checks where the strings of each record start.
 */
#include "platform/windows/everything_records.h"

#include "common/text.h"

namespace qf::platform::windows {

namespace {

void put_u32(std::vector<std::uint8_t>& out, size_t at, std::uint32_t v)
{
    for (size_t i = 0; i < 4; ++i)
        out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t get_u32(std::uint8_t const* data, size_t at)
{
    return static_cast<std::uint32_t>(data[at]) | (static_cast<std::uint32_t>(data[at + 1]) << 8)
        | (static_cast<std::uint32_t>(data[at + 2]) << 16) | (static_cast<std::uint32_t>(data[at + 3]) << 24);
}

std::vector<char16_t> utf16_units(std::string_view text)
{
    auto units = utf8_to_utf16(text);
    return { units.begin(), units.end() };
}

// A UTF-16LE string at `offset`, up to its NUL or the block's end; unpaired surrogates become U+FFFD.
std::string read_string(std::uint8_t const* data, size_t size, size_t offset)
{
    std::string out;
    // The offset must be below the size, as the caller checks; a larger one would wrap this
    // unsigned subtraction. A single leftover byte holds no unit and gives empty text.
    if (size - offset < 2)
        return out;
    size_t const count = (size - offset) / 2;
    for (size_t k = 0; k < count; ++k) {
        size_t at = offset + 2 * k;
        char32_t unit = static_cast<char32_t>(data[at] | (data[at + 1] << 8));
        if (unit == 0)
            break;
        if (unit >= 0xD800 && unit <= 0xDBFF && k + 1 < count) {
            size_t next = at + 2;
            char32_t low = static_cast<char32_t>(data[next] | (data[next + 1] << 8));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // The units D83D and DE00 give 0x10000 + 0xF400 + 0x200 = U+1F600. The extra step
                // skips the low half, which is already used.
                append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++k;
                continue;
            }
        }
        append_utf8(out, (unit >= 0xD800 && unit <= 0xDFFF) ? 0xFFFD : unit);
    }
    return out;
}

} // namespace

std::vector<std::uint8_t> build_everything_query(
    std::uint32_t reply_window, std::string_view text, std::uint32_t max_results, std::uint32_t offset)
{
    auto units = utf16_units(text);
    // Five 4-byte fields come first, then the text and its NUL: "ab" takes 20 + 2 * 3 = 26 bytes.
    // The zero fill supplies the NUL.
    std::vector<std::uint8_t> out(20 + 2 * (units.size() + 1), 0);
    put_u32(out, 0, reply_window);
    put_u32(out, 4, EVERYTHING_REPLY_COPYDATA_ID);
    put_u32(out, 8, 0);
    put_u32(out, 12, offset);
    put_u32(out, 16, max_results);
    for (size_t i = 0; i < units.size(); ++i) {
        out[20 + 2 * i] = static_cast<std::uint8_t>(units[i] & 0xFF);
        out[20 + 2 * i + 1] = static_cast<std::uint8_t>(units[i] >> 8);
    }
    return out;
}

Result<EverythingPage> parse_everything_reply(std::uint8_t const* data, size_t size)
{
    if (size < 28 || data == nullptr)
        return Error { "Everything IPC reply too small" };
    // Held in 64 bits so that 12 * count cannot wrap and let an oversized count pass the check
    // below.
    std::uint64_t const count = get_u32(data, 20);
    if (28 + 12 * count > size)
        return Error { "Everything IPC reply truncated" };
    EverythingPage page;
    page.total_count = get_u32(data, 8);
    page.offset = get_u32(data, 24);
    for (std::uint64_t i = 0; i < count; ++i) {
        size_t record = 28 + 12 * static_cast<size_t>(i);
        auto flags = get_u32(data, record);
        size_t name_offset = get_u32(data, record + 4);
        size_t path_offset = get_u32(data, record + 8);
        // String offsets count from the start of the reply. A bad record is dropped without
        // failing the page, so there may be fewer hits than records, while the total stays as
        // reported.
        if (name_offset >= size || path_offset >= size)
            continue;
        auto name = read_string(data, size, name_offset);
        auto folder = read_string(data, size, path_offset);
        if (name.empty())
            continue;
        std::string full;
        if (folder.empty())
            full = name;
        else if (folder.back() == '/' || folder.back() == '\\')
            full = folder + name;
        else
            full = folder + "\\" + name;
        // Done after joining, so the separator added above is turned too: "C:\Users" and "a.txt"
        // give "C:/Users/a.txt".
        for (auto& c : full) {
            if (c == '\\')
                c = '/';
        }
        page.hits.push_back({ std::move(name), std::move(full), (flags & 1) != 0 });
    }
    return page;
}

} // namespace qf::platform::windows
