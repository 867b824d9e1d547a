/*
 * Checks the reader of Explorer's stored folder views against registry trees built in memory.
 * host() builds the BagMRU tree, whose items link folder names to bag numbers, and each test fills
 * registry.bags with keys under those numbers. read_system_view() first checks the Windows build,
 * then looks for the one chain of names that fits the target path, and decodes the bag that chain
 * ends in. The byte builders at the top must keep to the layouts the decoder expects, because many
 * cases depend on exact sizes and offsets.
 */
#include "platform/windows/shell_bags.h"

#include <gtest/gtest.h>

namespace {

using namespace qf::platform::windows::shell_bags;
using Bytes = std::vector<std::uint8_t>;

// Appends the value with its lowest byte first, so 24 becomes 18 00 00 00 in hex.
void put_u32(Bytes& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A BagMRU item as the Windows shell writes it: a binary shell-item header, the long name in UTF-16 with its
// terminator, and the bag number last.
Bytes item(std::u16string const& long_name, std::uint32_t bag)
{
    // The eight bytes are four UTF-16 units. The last, 0x0004, is no name character, so a search
    // for the name running back from the terminator stops there.
    Bytes out = { 0x14, 0x00, 0x1F, 0x50, 0xEF, 0xBE, 0x04, 0x00 }; // header ends in unit 0x0004
    for (auto unit : long_name) {
        out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    put_u32(out, bag);
    return out;
}

RegistryValue binary(std::string name, Bytes data)
{
    return RegistryValue { std::move(name), REG_BINARY, std::move(data) };
}
RegistryValue dword(std::string name, std::uint32_t value)
{
    Bytes data;
    put_u32(data, value);
    return RegistryValue { std::move(name), REG_DWORD, std::move(data) };
}
// Registry strings are UTF-16 with the low byte first, and the stored data includes the two-byte
// terminator.
RegistryValue text(std::string name, std::u16string const& value)
{
    Bytes data;
    for (auto unit : value) {
        data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        data.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    data.push_back(0);
    data.push_back(0);
    return RegistryValue { std::move(name), REG_SZ, std::move(data) };
}

// A folder with its subfolders as a BagMRU key: value N is the child's item, subkey N its own tree.
struct Folder {
    std::u16string name;
    std::uint32_t bag;
    std::vector<Folder> children;
};

// Builds the key recursively: child i gets a value named i with its item data and a subkey named i
// with its own children, so the two stay paired by number.
RegistryKey mru(std::string key_name, std::vector<Folder> const& children)
{
    RegistryKey key { std::move(key_name), {}, {} };
    // These two values are not child items, and the reader has to pass over them. They also put
    // child 0 at values[2], the index host() relies on. NodeSlot is 9 in every key, while the
    // expected bags come from the item data.
    key.values.push_back(binary("MRUListEx", { 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF }));
    key.values.push_back(dword("NodeSlot", 9));
    for (size_t i = 0; i < children.size(); ++i) {
        key.values.push_back(binary(std::to_string(i), item(children[i].name, children[i].bag)));
        key.subkeys.push_back(mru(std::to_string(i), children[i].children));
    }
    return key;
}

// Sort and ColInfo values in the Windows shell's layout.
Bytes storage_key(std::uint32_t pid)
{
    Bytes out
        = { 0x30, 0xF1, 0x25, 0xB7, 0xEF, 0x47, 0x1A, 0x10, 0xA5, 0xF1, 0x02, 0x60, 0x8C, 0x9E, 0xEB, 0xAC };
    put_u32(out, pid);
    return out;
}
// Makes 44 bytes: 16 of zero, the count, the 20-byte key and the direction, where 1 is ascending
// and -1 descending. The count is a parameter so that a test can declare no sort column although
// the key is there.
Bytes sort_value(Bytes key, std::int32_t direction, std::uint32_t count = 1)
{
    Bytes out(16, 0);
    put_u32(out, count);
    out.insert(out.end(), key.begin(), key.end());
    put_u32(out, static_cast<std::uint32_t>(direction));
    return out;
}
// Each entry takes 24 bytes, a 20-byte key and a 4-byte width, which is the number written after
// the count. The declared count is passed separately so that it can disagree with the entries
// present.
Bytes col_info(std::vector<std::pair<Bytes, std::uint32_t>> const& columns, std::uint32_t declared)
{
    Bytes out(32, 0);
    put_u32(out, declared);
    put_u32(out, 24);
    for (auto const& [key, width] : columns) {
        out.insert(out.end(), key.begin(), key.end());
        put_u32(out, width);
    }
    return out;
}

// Each inner list becomes one subkey of Shell, in the order given. The order matters, because
// later subkeys override earlier ones when decoded.
RegistryKey shell_with(std::vector<std::vector<RegistryValue>> subkeys)
{
    RegistryKey shell { "Shell", { dword("Mode", 4) }, {} }; // values of Shell itself are not read
    for (size_t i = 0; i < subkeys.size(); ++i)
        shell.subkeys.push_back(
            RegistryKey { "{GUID-" + std::to_string(i) + "}", std::move(subkeys[i]), {} });
    return shell;
}

// Returns a registry on a supported build with the given drives below the computer item. It leaves
// registry.bags empty, so a test must add the bags it wants found.
BagRegistry host(std::vector<Folder> tree)
{
    BagRegistry registry;
    registry.current_version = RegistryKey { "CurrentVersion", { text("CurrentBuildNumber", u"26200") }, {} };
    // The top item is the computer, which has no long name.
    Folder computer { u"", 1, std::move(tree) };
    registry.bag_mru = mru("BagMRU", { computer });
    // Replaces the data that mru() made for the computer with bytes that hold no name. The last
    // four still carry its bag number, 1.
    registry.bag_mru->values[2].data = { 0x14, 0x00, 0x1F, 0x50, 0xE0, 0x4F, 0xD0, 0x20, 1, 0, 0, 0 };
    return registry;
}

// A target matches when its components below the drive equal the end of exactly one chain. Drive
// letters are not in the chains, so the same folders on two drives cannot be told apart.
TEST(ShellBags, FindsTheOneBagWhoseChainEndsTheTarget)
{
    // Drive items carry no long name, so chains start below the drive.
    auto registry = host({
        Folder { u"", 2,
            { Folder { u"Users", 3, { Folder { u"Ann", 4, {} }, Folder { u"My Documents", 5, {} } } },
                Folder { u"cab", 6, {} } } },
        Folder { u"", 7, { Folder { u"Data", 8, { Folder { u"Photos", 9, {} } } } } },
        Folder { u"", 10, { Folder { u"Data", 11, { Folder { u"Photos", 12, {} } } } } },
    });
    // Odd bags get mode 3, which reads as "list", and even ones mode 4, "details", so the view
    // mode hints at which bag was chosen.
    for (std::uint32_t bag = 1; bag <= 12; ++bag)
        registry.bags[bag]
            = RegistryKey { std::to_string(bag), {}, { shell_with({ { dword("Mode", bag % 2 ? 3 : 4) } }) } };

    std::vector<std::string> lines;
    DebugSink debug = [&](std::string const& line) { lines.push_back(line); };
    auto ann = read_system_view(registry, "C:\\Users\\Ann\\", debug);
    ASSERT_TRUE(ann);
    EXPECT_EQ(ann->view_mode, "details"); // bag 4
    // The chain is logged in lower case and without the drive. The sibling "my documents" shares
    // "users" but not the last name, so it is logged as a near miss.
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "[bags] MATCH chain=[\"users\", \"ann\"] bag=4"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                  "[bags] near-miss chain=[\"users\", \"my documents\"] tail=[\"users\", \"ann\"]"),
        lines.end());

    struct Case {
        char const* path;
        std::optional<std::string> mode;
    };
    // "documents" matches because "my documents" ends in it. D:\Data\Photos fits both bag 9 and
    // bag 12, and with two candidates the reader gives no view instead of picking one. A bare
    // drive or bare separators leave no component to match.
    Case const cases[] = {
        { "c:/users/my documents", "list" }, // bag 5, matched whole
        { "C:\\Users\\Documents", "list" }, // a suffix of at least three bytes matches
        { "C:\\ab", std::nullopt }, // "cab" ends in "ab", but two bytes are too short
        { "C:\\Users", "list" }, // bag 3: one component against one name
        { "D:\\Data\\Photos", std::nullopt }, // the same tail under D: and E:, so ambiguous
        { "C:\\", std::nullopt },
        { "\\\\", std::nullopt },
    };
    for (auto const& c : cases) {
        auto view = read_system_view(registry, c.path, nullptr);
        EXPECT_EQ(view ? std::optional<std::string>(view->view_mode) : std::nullopt, c.mode) << c.path;
    }
    // A bag without its key gives nothing and says which key failed.
    registry.bags.erase(4);
    lines.clear();
    EXPECT_FALSE(read_system_view(registry, "C:\\Users\\Ann", debug));
    EXPECT_EQ(lines.back(),
        "[bags] open_key failed path=Software\\Classes\\Local "
        "Settings\\Software\\Microsoft\\Windows\\Shell\\Bags\\4 "
        "status=WIN32_ERROR(2)");
}

TEST(ShellBags, GatesOnTheWindowsBuild)
{
    struct Case {
        RegistryValue value;
        std::optional<std::uint32_t> build;
    };
    // A string may have spaces around it and a plus sign, but one stray letter voids the whole
    // number. The registry type counts as well: four bytes are accepted as REG_DWORD and refused
    // as REG_BINARY. Only the value named CurrentBuildNumber is read.
    Case const cases[] = {
        { text("CurrentBuildNumber", u" 19045 "), 19045 },
        { text("CurrentBuildNumber", u"+17763"), 17763 },
        { text("CurrentBuildNumber", u"19045a"), std::nullopt },
        { text("CurrentBuildNumber", u""), std::nullopt },
        { dword("CurrentBuildNumber", 17762), 17762 },
        { binary("CurrentBuildNumber", { 1, 2, 3, 4 }), std::nullopt },
        { text("CurrentBuild", u"26200"), std::nullopt },
    };
    for (auto const& c : cases) {
        RegistryKey key { "CurrentVersion", { c.value }, {} };
        EXPECT_EQ(read_windows_build_number(&key), c.build) << c.value.name;
    }
    auto registry = host({ Folder { u"Work", 2, {} } });
    registry.bags[2] = RegistryKey { "2", {}, { shell_with({ { dword("Mode", 4) } }) } };
    // The same registry has to give a view on build 26200 first; otherwise the failures below
    // could have another cause than the build.
    EXPECT_TRUE(read_system_view(registry, "C:\\Work", nullptr));
    std::vector<std::string> lines;
    registry.current_version->values = { dword("CurrentBuildNumber", 17762) };
    EXPECT_FALSE(
        read_system_view(registry, "C:\\Work", [&](std::string const& line) { lines.push_back(line); }));
    registry.current_version->values = { text("CurrentBuildNumber", u"n/a") };
    EXPECT_FALSE(
        read_system_view(registry, "C:\\Work", [&](std::string const& line) { lines.push_back(line); }));
    // One line per call and no chain lines: the build is checked before the tree is searched.
    // 17762 is one below the minimum, and an unreadable build is turned away like an old one.
    EXPECT_EQ(lines,
        (std::vector<std::string> { "[bags] decode gated: build=Some(17762) min=17763",
            "[bags] decode gated: build=None min=17763" }));

    EXPECT_EQ(probe_notes(17762)[1],
        "Windows: Shell Bags decode is version-gated (min build 17763, fixtures captured on build 26200). "
        "This host: "
        "build 17762 — GATED OFF (older than supported). A folder with no stored Explorer view, or a "
        "gated-off host, "
        "returns no system view and falls back to the global setting.");
    EXPECT_NE(
        probe_notes(std::nullopt)[1].find("This host: build unreadable — GATED OFF."), std::string::npos);
    EXPECT_NE(probe_notes(26200)[1].find("This host: build 26200 — decode enabled."), std::string::npos);
}

TEST(ShellBags, DecodesModeIconSizeSortAndColumns)
{
    struct Case {
        std::vector<RegistryValue> values;
        std::optional<std::string> mode;
        std::optional<std::uint32_t> icon_size;
    };
    // Mode 1 covers all icon views, and the size picks one: 31 is small, 48 medium, 191 large and
    // 192 extra large, with small when no size is given. A size of 0 counts as absent. Without a
    // usable Mode there is no view at all, whether it is missing, unsupported like 5, or only two
    // bytes long.
    Case const modes[] = {
        { { dword("Mode", 1), dword("IconSize", 48) }, "iconsMedium", 48 },
        { { dword("Mode", 1), dword("IconSize", 31) }, "iconsSmall", 31 },
        { { dword("Mode", 1), dword("IconSize", 191) }, "iconsLarge", 191 },
        { { dword("Mode", 1), dword("IconSize", 192) }, "iconsExtraLarge", 192 },
        { { dword("Mode", 1) }, "iconsSmall", std::nullopt },
        { { dword("Mode", 4), dword("IconSize", 16) }, "details", 16 },
        { { dword("Mode", 6), dword("IconSize", 0) }, "tiles", std::nullopt },
        { { dword("Mode", 7) }, "content", std::nullopt },
        { { dword("Mode", 5) }, std::nullopt, std::nullopt },
        { { RegistryValue { "Mode", REG_DWORD, { 4, 0 } } }, std::nullopt, std::nullopt },
        { { dword("IconSize", 48) }, std::nullopt, std::nullopt },
    };
    for (auto const& c : modes) {
        auto view = decode_bag_shell(shell_with({ c.values }));
        EXPECT_EQ(view ? std::optional<std::string>(view->view_mode) : std::nullopt, c.mode);
        if (view) {
            EXPECT_EQ(view->icon_size, c.icon_size) << view->view_mode;
        }
    }

    Bytes item_type
        = { 0xAA, 0x6A, 0x63, 0x28, 0x3D, 0x95, 0xD2, 0x11, 0xB5, 0xD6, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0xD0 };
    // A column is identified by the sixteen bytes and the number together, so this key differs
    // from storage_key(11).
    put_u32(item_type, 11);
    // A later subkey's values replace an earlier one's.
    auto view = decode_bag_shell(shell_with({
        { dword("Mode", 1), binary("Sort", sort_value(storage_key(10), 1)) },
        { dword("Mode", 4), binary("Sort", sort_value(storage_key(12), -1)),
            binary("ColInfo",
                col_info({ { storage_key(10), 240 }, { storage_key(99), 50 }, { storage_key(14), 0 },
                             { item_type, 90 } },
                    4)) },
    }));
    ASSERT_TRUE(view);
    // Mode and Sort both come from the second subkey: 4 replaces 1, and size descending replaces
    // name ascending.
    EXPECT_EQ(view->view_mode, "details");
    EXPECT_EQ(view->sort_column, "size");
    EXPECT_EQ(view->sort_direction, "desc");
    // The unknown column 99 is skipped without losing those after it. Modified has width 0, so it
    // stays in the column list but gets no entry in the widths.
    EXPECT_EQ(view->columns, (std::vector<std::string> { "name", "modified", "type" }));
    EXPECT_EQ(
        view->column_widths, (std::map<std::string, std::uint32_t> { { "name", 240 }, { "type", 90 } }));

    Bytes short_sort = sort_value(storage_key(12), 1);
    short_sort.pop_back();
    // Four ways to spoil the sort: direction 0, an unknown column, a count of 0, and data one byte
    // short. Each drops the column and the direction together but leaves the rest of the view
    // usable.
    for (auto const& sort : { sort_value(storage_key(12), 0), sort_value(storage_key(99), 1),
             sort_value(storage_key(12), 1, 0), short_sort }) {
        auto unsorted = decode_bag_shell(shell_with({ { dword("Mode", 4), binary("Sort", sort) } }));
        ASSERT_TRUE(unsorted);
        EXPECT_FALSE(unsorted->sort_column);
        EXPECT_FALSE(unsorted->sort_direction);
    }
    // Three columns declared, two present: no columns at all.
    auto cut = decode_bag_shell(shell_with({ { dword("Mode", 4),
        binary("ColInfo", col_info({ { storage_key(10), 100 }, { storage_key(12), 80 } }, 3)) } }));
    // The data holds 48 bytes of entries where three columns need 72. A bad ColInfo costs only the
    // columns and widths; the view itself survives.
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->columns.empty());
    EXPECT_TRUE(cut->column_widths.empty());
}

TEST(ShellBags, ExtractsLongNamesFromItemData)
{
    EXPECT_EQ(extract_shell_item_long_name(item(u"Projekt Ä", 3)), "Projekt Ä");
    Bytes whole = { 'A', 0, 'b', 0, 0, 0, 7, 0, 0, 0 }; // every unit is name text
    EXPECT_EQ(extract_shell_item_long_name(whole), "Ab");
    EXPECT_EQ(extract_shell_item_long_name(Bytes { 'A', 0, 0, 0, 1, 0, 0, 0 }), std::nullopt); // too short
    auto no_terminator = item(u"Name", 3);
    // The last four bytes are the bag number and the two before them the terminator, so size - 6
    // is the terminator's low byte. Overwriting it leaves the name without an end.
    no_terminator[no_terminator.size() - 6] = 'x';
    EXPECT_EQ(extract_shell_item_long_name(no_terminator), std::nullopt);
    EXPECT_EQ(extract_shell_item_long_name(item(u"", 3)), std::nullopt);
    // Leading, doubled and trailing separators are ignored, and the drive is dropped when folders
    // follow it. Lower-casing here covers letters beyond ASCII, as Ä becomes ä. A drive on its own
    // is kept as the only component.
    EXPECT_EQ(target_components("//C:\\Users//ÄRGER/"), (std::vector<std::string> { "users", "ärger" }));
    EXPECT_EQ(target_components("C:"), (std::vector<std::string> { "c:" }));
    // Quotes and backslashes are escaped, so a name that contains them stays readable in the debug
    // lines.
    EXPECT_EQ(debug_list({ "a\"b", "c\\d" }), "[\"a\\\"b\", \"c\\\\d\"]");
}

} // namespace
