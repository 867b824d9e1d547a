/*
 * Checks how a folder's stored view settings are read. The parsers for desktop.ini bytes and
 * .directory text are called directly on strings, without touching the disk; the two folder_view
 * commands then run through call_text against real files under the fixture's root(). The command
 * tests add, replace and remove files between calls, so the order of their steps decides which
 * answer is expected.
 */
#include "command_call.h"
#include "folder_view/system_view.h"
#include "platform/windows/desktop_ini.h"
#include "test_env.h"

#include <gtest/gtest.h>

namespace {

using qf::Json;
using qf::test::call_text;
namespace fs = std::filesystem;
namespace ini = qf::platform::windows::desktop_ini;

// Widens ASCII by pairing each character with a zero byte after a two-byte order mark: A becomes
// 41 00 in little-endian and 00 41 in big-endian. It holds for ASCII only.
std::string utf16(std::string const& ascii, bool little_endian)
{
    std::string out = little_endian ? "\xFF\xFE" : "\xFE\xFF";
    for (char c : ascii) {
        if (little_endian) {
            out += c;
            out += '\0';
        } else {
            out += '\0';
            out += c;
        }
    }
    return out;
}

TEST(DesktopIni, ReadsTheViewStateSectionInEveryEncoding)
{
    // One text packs in many rules: the section header matches in any letter case, keys in the
    // sections before and after it are ignored, spaces and quotes around a value are dropped, a
    // line without an equals sign does no harm, and the later of two FolderType lines wins.
    std::string const lines
        = "[.ShellClassInfo]\r\nMode=1\r\n[viewstate]\r\n; comment\r\n  Mode = \"4\" \r\nVid={137E7700}\r\n"
          "FolderType=Pictures\r\nFolderType=Documents\r\nIconSize=\"\"48\"\"\r\nSort=x\r\nno equals\r\n"
          "[Other]\r\nsort=later\r\n";
    for (auto const& bytes : { utf16(lines, true), utf16(lines, false), "\xEF\xBB\xBF" + lines, lines }) {
        auto hints = ini::parse_view_state(bytes);
        EXPECT_EQ(hints.mode, "4");
        EXPECT_EQ(hints.vid, "{137E7700}");
        EXPECT_EQ(hints.folder_type, "Documents");
        EXPECT_EQ(hints.icon_size, "48");
        EXPECT_EQ(hints.sort, "x");
    }
    // Mode counts only inside the view state section, so the hint stays unset here.
    auto elsewhere = ini::parse_view_state("[Other]\nMode=4\n");
    EXPECT_FALSE(elsewhere.mode);
    // C3 starts a two-byte UTF-8 sequence that the bracket does not continue. The text is then
    // invalid as a whole, and even the good Mode line before it gives no hint.
    auto broken = ini::parse_view_state("[ViewState]\nMode=4\n\xC3(\n");
    EXPECT_FALSE(broken.mode);
    // The explicit length of 8 keeps the embedded zero bytes; without it the string would end
    // after three. The last unit is D800, a high surrogate with no partner.
    auto lone_surrogate = ini::parse_view_state(std::string("\xFF\xFE[\0V\0\x00\xD8", 8));
    EXPECT_FALSE(lone_surrogate.mode);
}

TEST(DirectoryViewSettings, MapsViewModeSortAndDetailsColumns)
{
    // The ViewMode under [Dolphin] decides, not the 0 under [Settings]. Details_text becomes the
    // name column, Icons_text adds no second one, and Details_rating is left out.
    auto view = qf::folder_view::parse_directory_view_settings(
        "[Settings]\nViewMode=0\n\n[Dolphin]\nTimestamp=2024,5,1\nVersion=4\nViewMode=1\nSortRole="
        "size\nSortOrder=1\n"
        "VisibleRoles=Icons_text,Details_text,Details_size,Details_rating,Details_modificationtime\n");
    ASSERT_TRUE(view);
    EXPECT_EQ(qf::dump_compact(qf::folder_view::folder_view_to_json(*view)),
        R"({"viewMode":"details","sortColumn":"size","sortDirection":"desc","columns":["name","size","modified"]})");
    struct Case {
        char const* text;
        char const* json; // null: no view
    };
    // A known sort role without SortOrder sorts ascending, while the rating role gives no sort at
    // all. A missing ViewMode, or the value 5, means no view, even when a sort role is present.
    Case const cases[] = {
        { "[Dolphin]\nViewMode=2\nSortRole=modificationtime\n",
            R"({"viewMode":"list","sortColumn":"modified","sortDirection":"asc"})" },
        { "[Dolphin]\nViewMode=1\n", R"({"viewMode":"details"})" },
        { "[Dolphin]\nViewMode=0\nSortRole=rating\n", R"({"viewMode":"iconsMedium"})" },
        { "[Dolphin]\nSortRole=size\n", nullptr },
        { "[Dolphin]\nViewMode=5\n", nullptr },
        { "[Desktop Entry]\nIcon=folder-red\n", nullptr },
        { "", nullptr },
    };
    for (auto const& c : cases) {
        auto parsed = qf::folder_view::parse_directory_view_settings(c.text);
        EXPECT_EQ(parsed ? qf::dump_compact(qf::folder_view::folder_view_to_json(*parsed)) : "none",
            c.json ? c.json : "none")
            << c.text;
    }
}

class SystemView : public qf::test::IsolatedTest { };

TEST_F(SystemView, ReadsTheFoldersViewSettingsAndNeverWrites)
{
    auto folder = root() / "Photos";
    fs::create_directories(folder);
    auto read = [&](fs::path const& path) {
        return call_text("folder_view_read_system", Json { { "path", path.string() } });
    };
    EXPECT_EQ(read(folder), "null");
    // On Linux this is not an absolute path, and the answer is null rather than an error.
    EXPECT_EQ(call_text("folder_view_read_system", Json { { "path", "C:\\Users" } }), "null");

    // A folder the file manager could not write keeps its settings in the user's data folder.
    qf::test::write_text(
        root() / "data/dolphin/view_properties/local" / folder.relative_path() / ".directory",
        "[Dolphin]\nViewMode=2\n");
    // The settings path above is joined through relative_path() because appending an absolute path
    // would replace everything before it.
    EXPECT_EQ(read(folder), R"({"viewMode":"list"})");
    qf::test::write_text(folder / ".directory", "[Dolphin]\nViewMode=1\n");
    // Both files exist now and the folder's own wins, so list turns into details. The trailing
    // slash must still name the same folder.
    EXPECT_EQ(read(folder.string() + "/"), R"({"viewMode":"details"})");
    EXPECT_EQ(qf::test::read_text(folder / ".directory"), "[Dolphin]\nViewMode=1\n");
    EXPECT_EQ(call_text("folder_view_read_system"),
        "ERR: invalid args `path` for command `folder_view_read_system`: command folder_view_read_system "
        "missing "
        "required key path");
}

TEST_F(SystemView, ProbeReportsTheDesktopIniHints)
{
    auto folder = root() / "Docs";
    qf::test::write_text(folder / "desktop.ini", utf16("[viewstate]\r\nMode=\"4\"\r\n", true));
    auto probe
        = qf::parse_json(call_text("folder_view_probe_system", Json { { "path", folder.string() } })).value();
    EXPECT_EQ(qf::dump_compact(probe["desktopIni"]),
        R"({"exists":true,"folderType":null,"mode":"4","vid":null,"iconSize":null,"sort":null})");
    EXPECT_EQ(probe["platform"], "linux");
    EXPECT_EQ(probe["dsStore"], nullptr);
    EXPECT_EQ(probe["notes"].size(), 3u);

    // The file has to go first, since a directory cannot be created where a file of that name
    // stands.
    fs::remove(folder / "desktop.ini");
    fs::create_directories(folder / "desktop.ini"); // exists, but cannot be read as a file
    probe
        = qf::parse_json(call_text("folder_view_probe_system", Json { { "path", folder.string() } })).value();
    // A failed read keeps exists true and leaves the hints null, which tells an unreadable entry
    // from an absent one.
    EXPECT_EQ(qf::dump_compact(probe["desktopIni"]),
        R"({"exists":true,"folderType":null,"mode":null,"vid":null,"iconSize":null,"sort":null})");
    probe = qf::parse_json(
        call_text("folder_view_probe_system", Json { { "path", (root() / "none").string() } }))
                .value();
    EXPECT_EQ(probe["desktopIni"]["exists"], false);
}

} // namespace
