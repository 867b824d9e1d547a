/*
 * Looks up the stored view of one folder in an in-memory copy of registry keys. read_system_view
 * drives the work: it checks the Windows build, splits the path into lower-cased components, lets
 * walk_bag_mru collect matching bag numbers and hands the "Shell" key of a single match to
 * decode_bag_shell. Numbers inside value data are little-endian and read by u16_at and u32_at,
 * which leave bounds checks to their callers. A step that fails ends the lookup with nullopt, and
 * the debug sink, if set, hears of the gate, missing keys and match attempts.
 */
#include "platform/windows/shell_bags.h"

#include "common/text.h"

#include <array>
#include <charconv>
#include <cstdio>

namespace qf::platform::windows::shell_bags {

RegistryKey const* RegistryKey::find_subkey(std::string_view wanted) const
{
    // Names are compared exactly, including case. The returned pointer refers into this key's own
    // vector, so it lasts only while that vector is unchanged.
    for (auto const& key : subkeys) {
        if (key.name == wanted)
            return &key;
    }
    return nullptr;
}

namespace {

std::uint32_t u32_at(std::span<std::uint8_t const> data, size_t offset)
{
    // Built byte by byte, so neither alignment nor host byte order matters: 01 02 00 00 gives 513.
    return static_cast<std::uint32_t>(data[offset]) | (static_cast<std::uint32_t>(data[offset + 1]) << 8)
        | (static_cast<std::uint32_t>(data[offset + 2]) << 16)
        | (static_cast<std::uint32_t>(data[offset + 3]) << 24);
}

std::uint16_t u16_at(std::span<std::uint8_t const> data, size_t offset)
{
    return static_cast<std::uint16_t>(data[offset] | (data[offset + 1] << 8));
}

// UTF-16 units to UTF-8, unpaired surrogates replaced.
std::string utf16_to_utf8(std::vector<std::uint16_t> const& units)
{
    return *qf::utf16_to_utf8(std::u16string(units.begin(), units.end()), Surrogates::Replace);
}

// Decodes UTF-8 into code points; invalid bytes pass through as U+FFFD.
std::vector<std::uint32_t> utf8_code_points(std::string_view raw)
{
    auto text = to_valid_utf8(raw);
    std::vector<std::uint32_t> out;
    char32_t cp = 0;
    for (size_t i = 0; i < text.size();) {
        i += decode_utf8(text, i, cp); // never 0: the text is valid
        out.push_back(cp);
    }
    return out;
}

// Folds by code point ranges. Where capitals and small letters form separate runs, a fixed
// distance is added: U+0410 + 32 is U+0430. Where they alternate, parity finds the capital: even
// U+0100 becomes U+0101. Code points outside the listed ranges come back unchanged.
std::uint32_t lower_code_point(std::uint32_t cp)
{
    if (cp >= 'A' && cp <= 'Z')
        return cp + 32;
    // U+00D7 is the multiplication sign, which sits among the capitals but has no lower case.
    if ((cp >= 0xC0 && cp <= 0xDE && cp != 0xD7))
        return cp + 32;
    if (cp >= 0x100 && cp <= 0x137 && cp % 2 == 0)
        return cp + 1;
    // In this range the capitals have odd numbers, so the parity test is reversed; it turns back
    // at U+014A and again at U+0179.
    if (cp >= 0x139 && cp <= 0x148 && cp % 2 == 1)
        return cp + 1;
    if (cp >= 0x14A && cp <= 0x177 && cp % 2 == 0)
        return cp + 1;
    // The small form lies back in the Latin-1 block, so no rule of distance or parity covers it.
    if (cp == 0x178)
        return 0xFF;
    if (cp >= 0x179 && cp <= 0x17E && cp % 2 == 1)
        return cp + 1;
    if (cp >= 0x391 && cp <= 0x3AB && cp != 0x3A2)
        return cp + 32;
    if (cp >= 0x400 && cp <= 0x40F)
        return cp + 80;
    if (cp >= 0x410 && cp <= 0x42F)
        return cp + 32;
    if (cp >= 0x460 && cp <= 0x4FF && cp % 2 == 0 && !(cp >= 0x482 && cp <= 0x489))
        return cp + 1;
    if (cp >= 0x531 && cp <= 0x556)
        return cp + 48;
    if (cp >= 0xFF21 && cp <= 0xFF3A)
        return cp + 32;
    return cp;
}

std::string trim_blanks(std::string_view text)
{
    auto is_blank
        = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

bool is_item_value(RegistryValue const& value)
{
    // Without the name tests, the last four bytes of these three values would be read as a bag
    // number.
    return value.type == REG_BINARY && value.name != "NodeSlot" && value.name != "NodeSlots"
        && value.name != "MRUListEx";
}

std::string without_leading_slashes(std::string_view text)
{
    while (!text.empty() && text.front() == '/')
        text.remove_prefix(1);
    return std::string(text);
}

// The names of the property keys a view may sort by or show as a column.
std::optional<std::string> property_name(std::span<std::uint8_t const> fmtid, std::uint32_t pid)
{
    static constexpr std::array<std::uint8_t, 16> STORAGE
        = { 0x30, 0xF1, 0x25, 0xB7, 0xEF, 0x47, 0x1A, 0x10, 0xA5, 0xF1, 0x02, 0x60, 0x8C, 0x9E, 0xEB, 0xAC };
    static constexpr std::array<std::uint8_t, 16> ITEM_TYPE
        = { 0xAA, 0x6A, 0x63, 0x28, 0x3D, 0x95, 0xD2, 0x11, 0xB5, 0xD6, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0xD0 };
    auto is = [&](std::array<std::uint8_t, 16> const& id) {
        // The length comes from id, so fmtid must hold at least 16 bytes; both callers pass a
        // subspan of exactly 16.
        return std::equal(id.begin(), id.end(), fmtid.begin());
    };
    if (is(STORAGE)) {
        switch (pid) {
        case 4:
            return "type";
        case 10:
            return "name";
        case 12:
            return "size";
        case 14:
            return "modified";
        default:
            return std::nullopt;
        }
    }
    // This second key maps to the same name, so a column list can hold "type" twice while the
    // width map keeps one entry for it.
    if (is(ITEM_TYPE) && pid == 11)
        return "type";
    return std::nullopt;
}

std::string joined_path(std::vector<std::string> const& parts)
{
    std::string out;
    for (auto const& part : parts) {
        if (!out.empty())
            out += '\\';
        out += part;
    }
    return out;
}

void log_open_failure(DebugSink const& debug, std::string const& path)
{
    // A key missing from the snapshot is one that could not be opened: ERROR_FILE_NOT_FOUND.
    if (debug)
        debug("[bags] open_key failed path=" + path + " status=WIN32_ERROR(2)");
}

} // namespace

std::string unicode_lower(std::string_view text)
{
    std::string out;
    for (auto cp : utf8_code_points(text))
        append_utf8(out, lower_code_point(cp));
    return out;
}

std::string debug_list(std::vector<std::string> const& items)
{
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += ", ";
        out += '"';
        for (unsigned char c : items[i]) {
            if (c == '"' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c == '\n') {
                out += "\\n";
            } else if (c == '\r') {
                out += "\\r";
            } else if (c == '\t') {
                out += "\\t";
            } else if (c < 0x20 || c == 0x7F) {
                char buffer[16];
                std::snprintf(buffer, sizeof buffer, "\\u{%x}", c);
                out += buffer;
            } else {
                // Bytes from 0x80 up pass unchanged, which keeps UTF-8 names readable.
                out += static_cast<char>(c);
            }
        }
        out += '"';
    }
    return out + "]";
}

std::optional<std::uint32_t> read_windows_build_number(RegistryKey const* current_version)
{
    if (!current_version)
        return std::nullopt;
    for (auto const& value : current_version->values) {
        if (value.name != "CurrentBuildNumber")
            continue;
        if (value.type == REG_DWORD && value.data.size() >= 4)
            return u32_at(value.data, 0);
        // The first value with this name decides. A REG_DWORD shorter than four bytes also ends
        // here, without a search for another value.
        if (value.type != REG_SZ)
            return std::nullopt;
        std::vector<std::uint16_t> units;
        // Testing i + 1 leaves out an odd last byte, so u16_at never reads past the data.
        for (size_t i = 0; i + 1 < value.data.size(); i += 2) {
            auto unit = u16_at(value.data, i);
            if (unit == 0)
                break;
            units.push_back(unit);
        }
        auto text = trim_blanks(utf16_to_utf8(units));
        std::string_view digits = text;
        // from_chars accepts no plus sign, so one is removed by hand.
        if (digits.starts_with('+'))
            digits.remove_prefix(1);
        std::uint32_t number = 0;
        auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        // The parse must use up all the text: "19045" passes, "19045a" does not. A number too
        // large for 32 bits is reported through ec.
        if (digits.empty() || parsed.ec != std::errc() || parsed.ptr != digits.data() + digits.size())
            return std::nullopt;
        return number;
    }
    return std::nullopt;
}

std::optional<std::string> extract_shell_item_long_name(std::span<std::uint8_t const> data)
{
    auto const len = data.size();
    // The last four bytes are the bag number and the two before them the terminator. In 14 bytes
    // the terminator is therefore at 8 and the last name unit at 6. The minimum of ten keeps the
    // first offset of the walk at 2 or more.
    if (len < 10 || u16_at(data, len - 6) != 0)
        return std::nullopt;
    // Walk back from the unit before the terminator while the units look like name text.
    size_t start = len - 6;
    for (size_t offset = len - 8;; offset -= 2) {
        auto unit = u16_at(data, offset);
        // A control unit, such as a zero in front of the name, or a surrogate ends the walk.
        if (unit < 0x20 || unit == 0x7F || (unit >= 0xD800 && unit <= 0xDFFF))
            break;
        start = offset;
        // Leaves before the next step would take the unsigned offset below zero.
        if (offset < 2)
            break;
    }
    std::vector<std::uint16_t> units;
    for (size_t offset = start; offset + 1 < len - 6 + 1 && offset < len - 6; offset += 2)
        units.push_back(u16_at(data, offset));
    // If the very first unit was refused, start still points at the terminator and no unit was
    // copied.
    if (units.empty())
        return std::nullopt;
    return utf16_to_utf8(units);
}

std::vector<std::string> target_components(std::string_view path)
{
    std::vector<std::string> parts;
    std::string current;
    for (char c : path) {
        if (c == '\\' || c == '/') {
            if (!current.empty())
                parts.push_back(unicode_lower(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        parts.push_back(unicode_lower(current));
    // "C:\Users\Ann" becomes "users", "ann", but "C:\" keeps "c:", so that a drive root still has
    // something to match.
    if (parts.size() >= 2 && parts.front().size() == 2 && parts.front()[1] == ':')
        parts.erase(parts.begin());
    return parts;
}

// Recurses with chain holding the lower-cased item names above this key. The values are tested
// first as possible ends of the path, then each subkey is entered with its own item's name
// appended. found is a set, so a bag reached by two routes counts once.
void walk_bag_mru(RegistryKey const& key, std::vector<std::string> const& chain,
    std::vector<std::string> const& target, int depth, std::set<std::uint32_t>& found, DebugSink const& debug)
{
    // The root has depth 0, so levels 0 to 16 are read and deeper ones are passed over silently.
    if (depth > MAX_DEPTH)
        return;
    auto const h = target.size();
    for (auto const& value : key.values) {
        if (!is_item_value(value) || value.data.size() < 4)
            continue;
        auto bag = u32_at(value.data, value.data.size() - 4);
        auto candidate = chain;
        // An item without a readable name adds nothing and is compared under the names of its
        // parents alone.
        if (auto name = extract_shell_item_long_name(value.data))
            candidate.push_back(unicode_lower(*name));
        auto const k = candidate.size();
        // A chain may be shorter than the target, because nameless levels leave gaps at its front.
        // One name alone is refused for a target of two or more, since a bare folder name could
        // fit many places.
        if (k < 1 || k > h || (k == 1 && h >= 2))
            continue;
        bool matched = true;
        for (size_t i = 0; i < k; ++i) {
            auto element = unicode_lower(without_leading_slashes(candidate[i]));
            // Aligns the chain with the end of the target: with h 3 and k 2, the items are
            // compared with target[1] and target[2].
            auto const& component = target[h - k + i];
            // The item text may carry extra characters in front, so an equal ending is enough for
            // components of three bytes or more. Shorter ones must match exactly, as they would
            // fit too many names.
            if (element == component || (component.size() >= 3 && element.ends_with(component)))
                continue;
            matched = false;
            break;
        }
        // The tail copied for the message stays inside target because k <= h was checked above.
        if (!matched) {
            if (debug)
                debug("[bags] near-miss chain=" + debug_list(candidate) + " tail="
                    + debug_list(std::vector<std::string>(
                        target.end() - static_cast<std::ptrdiff_t>(k), target.end())));
            continue;
        }
        if (debug)
            debug("[bags] MATCH chain=" + debug_list(candidate) + " bag=" + std::to_string(bag));
        found.insert(bag);
    }
    for (auto const& subkey : key.subkeys) {
        RegistryValue const* item = nullptr;
        for (auto const& value : key.values) {
            // A subkey's item is stored in this key, in the value that bears the subkey's name.
            // Without such a value the walk still goes down, with the chain unchanged.
            if (is_item_value(value) && value.name == subkey.name) {
                item = &value;
                break;
            }
        }
        auto next = chain;
        if (item) {
            if (auto name = extract_shell_item_long_name(item->data))
                next.push_back(unicode_lower(*name));
        }
        walk_bag_mru(subkey, next, target, depth + 1, found, debug);
    }
}

// Gathers the four values from all subkeys before decoding any, because the meaning of one can
// depend on another: mode 1 needs the icon size. If several subkeys hold the same value, the last
// in enumeration order wins.
std::optional<BagView> decode_bag_shell(RegistryKey const& shell)
{
    std::optional<std::uint32_t> mode, icon_size;
    std::optional<std::vector<std::uint8_t>> sort, col_info;
    for (auto const& subkey : shell.subkeys) {
        for (auto const& value : subkey.values) {
            // A value of the wrong type or too short is ignored and does not replace one found
            // earlier.
            bool dword = value.type == REG_DWORD && value.data.size() >= 4;
            if (value.name == "Mode" && dword)
                mode = u32_at(value.data, 0);
            else if (value.name == "IconSize" && dword)
                icon_size = u32_at(value.data, 0);
            else if (value.name == "Sort" && value.type == REG_BINARY)
                sort = value.data;
            else if (value.name == "ColInfo" && value.type == REG_BINARY)
                col_info = value.data;
        }
    }
    if (!mode)
        return std::nullopt;
    BagView view;
    switch (*mode) {
    case 1: {
        // A missing size counts as 0 and gives small icons; 48 gives medium, 96 large and 256
        // extra large.
        auto size = icon_size.value_or(0);
        view.view_mode = size < 32 ? "iconsSmall"
            : size < 64            ? "iconsMedium"
            : size < 192           ? "iconsLarge"
                                   : "iconsExtraLarge";
        break;
    }
    case 3:
        view.view_mode = "list";
        break;
    case 4:
        view.view_mode = "details";
        break;
    case 6:
        view.view_mode = "tiles";
        break;
    case 7:
        view.view_mode = "content";
        break;
    default:
        // An unknown mode discards the whole view, even if sort order and columns could be read.
        return std::nullopt;
    }
    if (icon_size && *icon_size != 0)
        view.icon_size = icon_size;
    // Only one sort entry is read: 16 bytes of id at 20, its number at 36 and the direction at 40,
    // hence the minimum of 44 bytes. The checks before the reads keep them in bounds.
    if (sort && sort->size() >= 44 && u32_at(*sort, 16) != 0) {
        std::span<std::uint8_t const> data(*sort);
        auto name = property_name(data.subspan(20, 16), u32_at(data, 36));
        // Read as signed, so that the stored 0xFFFFFFFF compares equal to -1.
        auto direction = static_cast<std::int32_t>(u32_at(data, 40));
        // Column and direction are set together or not at all, so a caller never gets one without
        // the other.
        if (name && (direction == 1 || direction == -1)) {
            view.sort_column = name;
            view.sort_direction = direction == 1 ? "asc" : "desc";
        }
    }
    if (col_info && col_info->size() >= 40) {
        std::span<std::uint8_t const> data(*col_info);
        auto count = u32_at(data, 32);
        // The entry size must be 24 because the loop steps by that amount, and the cap of 32
        // bounds the work when the count is damaged.
        if (count >= 1 && count <= 32 && u32_at(data, 36) == 24) {
            std::vector<std::string> columns;
            std::map<std::string, std::uint32_t> widths;
            bool whole = true;
            for (std::uint32_t i = 0; i < count; ++i) {
                size_t entry = 40 + 24 * static_cast<size_t>(i);
                // Entry 2, for example, starts at 40 + 48 = 88 and needs 112 bytes.
                if (entry + 24 > data.size()) {
                    whole = false;
                    break;
                }
                auto name = property_name(data.subspan(entry, 16), u32_at(data, entry + 16));
                // An unknown property only loses its own column, unlike a truncated block, which
                // loses the whole list.
                if (!name)
                    continue;
                columns.push_back(*name);
                if (auto width = u32_at(data, entry + 20); width != 0)
                    widths[*name] = width;
            }
            // The lists are built in locals until this point, so a truncated block leaves both
            // empty in the view but keeps mode, icon size and sort order.
            if (whole) {
                view.columns = std::move(columns);
                view.column_widths = std::move(widths);
            }
        }
    }
    return view;
}

std::optional<BagView> read_system_view(
    BagRegistry const& registry, std::string_view path, DebugSink const& debug)
{
    auto build = read_windows_build_number(registry.current_version ? &*registry.current_version : nullptr);
    // An unreadable build number is treated like an old one, so no bag data is decoded on a host
    // whose layout is in doubt.
    if (!build || *build < MIN_BUILD) {
        if (debug)
            debug("[bags] decode gated: build="
                + (build ? "Some(" + std::to_string(*build) + ")" : std::string("None"))
                + " min=" + std::to_string(MIN_BUILD));
        return std::nullopt;
    }
    // Only slashes at the ends are stripped; the split below drops empty components anyway.
    auto target = target_components(path);
    // A path that is empty or made of separators alone has nothing to match.
    if (target.empty())
        return std::nullopt;
    if (!registry.bag_mru) {
        log_open_failure(debug, BAG_MRU_KEY);
        return std::nullopt;
    }
    std::set<std::uint32_t> found;
    walk_bag_mru(*registry.bag_mru, {}, target, 0, found, debug);
    // No match and several different bags both end here. Matching by the tail cannot tell two
    // folders with the same last names apart, so no view is returned rather than perhaps the wrong
    // one.
    if (found.size() != 1)
        return std::nullopt;
    auto bag = *found.begin();
    auto bag_path = joined_path({ BAGS_KEY, std::to_string(bag) });
    auto it = registry.bags.find(bag);
    // The tree can name a bag whose own key is absent from the snapshot, so the number alone does
    // not prove that a view exists.
    if (it == registry.bags.end()) {
        log_open_failure(debug, bag_path);
        return std::nullopt;
    }
    auto const* shell = it->second.find_subkey("Shell");
    if (!shell) {
        log_open_failure(debug, bag_path + "\\Shell");
        return std::nullopt;
    }
    return decode_bag_shell(*shell);
}

std::vector<std::string> probe_notes(std::optional<std::uint32_t> build)
{
    // Repeats the build test of read_system_view, so the two must change together or the note will
    // contradict the reader.
    std::string status;
    if (!build)
        status = "build unreadable — GATED OFF";
    else if (*build < MIN_BUILD)
        status = "build " + std::to_string(*build) + " — GATED OFF (older than supported)";
    else
        status = "build " + std::to_string(*build) + " — decode enabled";
    return {
        "Feature 2 is strictly read-only. macOS .DS_Store decoding is fixture-validated in "
        "folder_view::system::parse_ds_store; Windows Shell Bags decoding in folder_view::shell_bags (layout "
        "captured from a live host).",
        "Windows: Shell Bags decode is version-gated (min build " + std::to_string(MIN_BUILD)
            + ", fixtures captured on build " + std::to_string(CAPTURED_BUILD) + "). This host: " + status
            + ". A folder with no stored Explorer view, or a gated-off host, returns no system view and "
              "falls back to the "
              "global setting.",
        "Windows: the authoritative per-folder view lives in Shell Bags (HKCU\\Software\\Classes\\Local "
        "Settings\\Software\\Microsoft\\Windows\\Shell\\Bags + BagMRU, Shell family only — not ComDlg32, "
        "which is the "
        "file dialog's view). desktop.ini [ViewState] above is only the folder-local hint.",
    };
}

} // namespace qf::platform::windows::shell_bags
