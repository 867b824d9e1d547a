/*
 * Runs the Windows path, terminal and tool rules on plain strings and an in-memory host, so no
 * real Windows system is needed. The path tests call string functions directly; the detection
 * tests fill a FakeWindowsHost with variables, files and folders and hand it to the function,
 * which sees the machine through HostView. The fake host ignores ASCII case in its lookups but
 * answers only yes or no, so a found path keeps the spelling the search built. That is why some
 * results are compared without regard to case.
 */
#include "common/text.h"
#include "platform/paths.h"
#include "platform/windows/paths.h"
#include "platform/windows/terminals.h"
#include "platform/windows/tools.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

namespace win = qf::platform::windows;
using Strings = std::vector<std::string>;

// A Windows file system in memory: case-insensitive names, folders listed in insertion order.
class FakeWindowsHost : public win::HostView {
public:
    // Variable names are matched exactly, unlike paths, so a test must use the spelling the code
    // asks for.
    std::map<std::string, std::string> vars;
    // Both sets hold lowercased full paths. Separators are stored as given, and adding a file does
    // not make its parent folder exist.
    std::set<std::string> files, dirs;
    // The key is the lowercased folder; the entry names keep their case, because results are built
    // from them.
    std::map<std::string, Strings> listings;

    void add_file(std::string const& path) { files.insert(qf::ascii_lower(path)); }
    void add_dir(std::string const& path) { dirs.insert(qf::ascii_lower(path)); }
    // An installation folder below `root` holding `relative` (the executable).
    void add_install(std::string const& root, std::string const& entry, std::string const& relative = {})
    {
        add_dir(root);
        // Repeated calls for one root append to the same listing, so the order of the calls is the
        // listing order.
        listings[qf::ascii_lower(root)].push_back(entry);
        add_dir(win::join(root, entry));
        // Without `relative` the version folder exists but its program does not, which is how a
        // broken installation is set up.
        if (!relative.empty())
            add_file(win::join(win::join(root, entry), relative));
    }

    std::optional<std::string> env(std::string_view name) const override
    {
        auto it = vars.find(std::string(name));
        return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    bool is_file(std::string const& path) const override { return files.count(qf::ascii_lower(path)) > 0; }
    bool is_dir(std::string const& path) const override { return dirs.count(qf::ascii_lower(path)) > 0; }
    std::optional<Strings> list_dir(std::string const& path) const override
    {
        auto it = listings.find(qf::ascii_lower(path));
        // A folder known only through add_dir has no listing and answers nullopt; add_install is
        // what makes a folder listable.
        return it == listings.end() ? std::nullopt : std::optional<Strings>(it->second);
    }
};

TEST(WindowsPaths, NormalizeKeepsOneStoredForm)
{
    struct Case {
        char const* in;
        char const* out;
    };
    Case const cases[] = {
        { "  C:/Users/x/  ", "C:\\Users\\x" }, { "C:/", "C:\\" }, { "C:\\", "C:\\" }, { "c:\\", "c:\\" },
        { "C:", "C:" }, { "C:folder/", "C:folder" }, { "//server/share/", "\\\\server\\share" },
        { "\\\\server\\share\\\\", "\\\\server\\share" }, { "\\\\", "\\\\" }, { "\\\\\\", "\\\\\\" },
        { "C:\\\\", "C:\\" }, { "/", "" }, { "\\", "" }, { "relative/dir/", "relative\\dir" },
        { "zolt://local/dir//", "zolt://local/dir" }, { "zolt://backend/dir/", "zolt://backend/dir" },
        { "zolt://", "zolt:" }, { "", "" }, { " \t\n", "" },
        { "\xE3\x80\x80"
          "C:/x/\xC2\xA0",
            "C:\\x" }, // ideographic and no-break spaces are white space too
    };
    for (auto const& c : cases)
        EXPECT_EQ(win::normalize_path(c.in), c.out) << "input [" << c.in << "]";
}

TEST(WindowsPaths, UriSchemeRule)
{
    // A leading digit and an inner underscore are accepted, which is more lenient than the URI
    // standard.
    for (auto const* yes : { "qfd://guide", "zolt://x", "a+b.c-d_e://x", "1x://y", "a://" })
        EXPECT_TRUE(qf::platform::looks_like_uri_scheme(yes)) << yes;
    // The name must be followed by "://", so drive paths such as "C:/x" never pass as a scheme. An
    // underscore may not come first.
    for (auto const* no : { "_x://y", "a:/b", "a:", ":/x", "C:\\x", "C:/x", "noscheme", "" })
        EXPECT_FALSE(qf::platform::looks_like_uri_scheme(no)) << no;
}

TEST(WindowsPaths, CompareKeyFoldsAsciiCaseSlashesAndTrailingSeparators)
{
    EXPECT_EQ(win::path_compare_key("C:\\Users\\ABC\\"), "c:\\users\\abc");
    EXPECT_EQ(win::path_compare_key("c:/users/abc"), "c:\\users\\abc");
    EXPECT_NE(win::path_compare_key("C:\\\xC3\x84"), win::path_compare_key("C:\\\xC3\xA4")); // Ä and ä
}

TEST(WindowsPaths, VolumeRoot)
{
    // The drive letter is uppercased here, and the root ends in a separator even when the input
    // has none.
    EXPECT_EQ(win::volume_root_of_path("d:/data"), "D:\\");
    EXPECT_EQ(win::volume_root_of_path("C:"), "C:\\");
    EXPECT_EQ(win::volume_root_of_path("\\\\server\\share\\dir"), "\\\\server\\share\\");
    EXPECT_EQ(win::volume_root_of_path("//server/share"), "\\\\server\\share\\");
    // A network root needs both a server and a share; "\\server\" has an empty share and gives
    // nothing.
    for (auto const* none : { "relative\\dir", "", "C", "\\\\server", "\\\\server\\" })
        EXPECT_EQ(win::volume_root_of_path(none), std::nullopt) << none;
}

TEST(WindowsPaths, NetworkComputerNames)
{
    EXPECT_EQ(win::network_computer_names({ "\\\\NAS", "\\\\NAS\\share" }), (Strings { "NAS" }));
    // Names that differ only in case stay two entries, and the result does not follow the input
    // order: "NAS" comes before "nas".
    EXPECT_EQ(win::network_computer_names({ "\\\\nas", "\\\\NAS" }), (Strings { "NAS", "nas" }));
    // Local paths and names that are blank after trimming are dropped, and blanks round a real
    // name are removed.
    EXPECT_EQ(win::network_computer_names({ "C:\\x", "\\\\", "\\\\ \\y", "\\\\ pc1 " }), (Strings { "pc1" }));
}

TEST(WindowsTerminals, ArgumentsPerTerminal)
{
    // Inside a single-quoted PowerShell string a quote is written twice, so "it's" becomes
    // "it''s". -LiteralPath keeps brackets in a folder name from acting as wildcards.
    EXPECT_EQ(win::terminal_arguments("pwsh", "C:\\it's here"),
        (Strings { "-NoExit", "-Command", "Set-Location -LiteralPath 'C:\\it''s here'" }));
    // /K keeps the window open after the command, and /d lets cd change the drive as well as the
    // folder.
    EXPECT_EQ(
        win::terminal_arguments("cmd", "D:/Projects/app"), (Strings { "/K", "cd /d D:\\Projects\\app" }));
    EXPECT_EQ(win::terminal_arguments("wt", "C:\\Work"), (Strings { "-d", "C:\\Work" }));
    EXPECT_EQ(win::terminal_arguments("gitbash", "C:/a b"), (Strings { "--cd=C:\\a b" }));
    // An unknown terminal id gets no arguments rather than an error.
    EXPECT_EQ(win::terminal_arguments("mine", "C:\\Work"), Strings {});
}

TEST(WindowsTerminals, ElevatedParameterText)
{
    // The list is joined into one string, and an argument holding a blank is quoted so that it
    // stays one argument.
    EXPECT_EQ(win::elevated_parameters(win::terminal_arguments("wt", "C:\\My Files")), "-d \"C:\\My Files\"");
    EXPECT_EQ(win::elevated_parameters(win::terminal_arguments("cmd", "C:\\Work")), "/K \"cd /d C:\\Work\"");
    // A quote inside an argument is doubled. The empty argument adds no text of its own, which
    // leaves two spaces between its neighbours.
    EXPECT_EQ(win::elevated_parameters({ "a\"b", "", "plain" }), "\"a\"\"b\"  plain");
    // A trailing backslash inside quotes would escape the closing quote: it is doubled.
    EXPECT_EQ(win::elevated_parameters({ "-d", "C:\\My Files\\" }), "-d \"C:\\My Files\\\\\"");
    EXPECT_EQ(win::elevated_parameters({ "C:\\x\\" }), "C:\\x\\"); // unquoted: unchanged
    // The input is a\"b. The backslash before the quote is doubled first and then the quote
    // itself, giving a\\""b inside the outer quotes.
    EXPECT_EQ(win::elevated_parameters({ "a\\\"b" }), "\"a\\\\\"\"b\"");
}

TEST(WindowsTerminals, DetectionListsAllFiveInOrder)
{
    FakeWindowsHost host;
    // Only cmd and powershell can be found through PATH. The other two programs must come from
    // known installation folders, one of them with the user name filled in.
    host.vars["PATH"] = "C:\\Windows\\System32;C:\\Windows\\System32\\WindowsPowerShell\\v1.0";
    host.add_file("C:\\Windows\\System32\\cmd.exe");
    host.add_file("C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
    host.add_file("C:\\Program Files\\PowerShell\\7\\pwsh.exe");
    host.vars["USERNAME"] = "ann";
    host.add_file("C:\\Users\\ann\\AppData\\Local\\Programs\\Git\\git-bash.exe");

    auto terminals = win::detect_terminals(host);
    ASSERT_EQ(terminals.size(), 5u);
    Strings ids;
    for (auto const& t : terminals) {
        ids.push_back(t.id);
        EXPECT_TRUE(t.supports_elevation);
    }
    EXPECT_EQ(ids, (Strings { "wt", "powershell", "pwsh", "cmd", "gitbash" }));
    // A terminal that is not installed stays in the list without a path, so the index of each id
    // does not depend on the machine.
    EXPECT_EQ(terminals[0].path, std::nullopt);
    EXPECT_EQ(terminals[1].path, "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
    EXPECT_EQ(terminals[2].path, "C:\\Program Files\\PowerShell\\7\\pwsh.exe");
    EXPECT_EQ(terminals[3].path, "C:\\Windows\\System32\\cmd.exe");
    EXPECT_EQ(terminals[4].path, "C:\\Users\\ann\\AppData\\Local\\Programs\\Git\\git-bash.exe");

    host.vars.erase("USERNAME"); // "{user}" is then tried literally
    EXPECT_EQ(win::detect_terminals(host)[4].path, std::nullopt);
}

TEST(WindowsTools, ExtensionList)
{
    // The empty first entry means the name is tried as it stands. ".exe" repeats ".EXE" apart from
    // case and is dropped.
    EXPECT_EQ(win::extensions_for("code", ".EXE;.CMD;.exe"), (Strings { "", ".EXE", ".CMD" }));
    // A name that already has an extension is tried only as given.
    EXPECT_EQ(win::extensions_for("wt.exe", ".EXE"), (Strings { "" }));
    // A final dot does not count as an extension. List entries without a dot gain one, and empty
    // entries vanish.
    EXPECT_EQ(win::extensions_for("app.", "EXE;;.CMD"), (Strings { "", ".EXE", ".CMD" }));
    // A dot at the start of the name is not an extension either, and entries are trimmed.
    EXPECT_EQ(win::extensions_for(".hidden", " BAT ;"), (Strings { "", ".BAT" }));
    EXPECT_EQ(win::extensions_for("x", std::nullopt).size(), 12u); // the default list
    // Quotes protect a semicolon inside a folder name and are then removed.
    EXPECT_EQ(win::split_search_path("C:\\a;\"C:\\b;c\";;D:\\"), (Strings { "C:\\a", "C:\\b;c", "D:\\" }));
}

TEST(WindowsTools, FindInPath)
{
    FakeWindowsHost host;
    host.vars["PATH"] = "C:\\first;C:\\second";
    host.vars["PATHEXT"] = ".EXE;.CMD;.exe";
    host.add_file("C:\\second\\code.cmd");
    host.add_file("C:\\second\\wt.exe");
    host.add_file("C:\\tools\\app.exe");
    // Compared without case because the extension is taken from PATHEXT, whose ".CMD" differs from
    // the file's ".cmd".
    EXPECT_TRUE(
        qf::equals_ignore_ascii_case(win::find_in_path("code", host).value_or(""), "C:\\second\\code.cmd"));
    host.add_file("C:\\first\\code"); // no extension, earlier directory: wins
    // The folder order outranks the extension order: every extension is tried in one folder before
    // the next folder is searched.
    EXPECT_EQ(win::find_in_path("code", host), "C:\\first\\code");
    EXPECT_EQ(win::find_in_path("wt.exe", host), "C:\\second\\wt.exe");
    EXPECT_TRUE(
        qf::equals_ignore_ascii_case(win::find_in_path("wt", host).value_or(""), "C:\\second\\wt.exe"));
    host.vars["PATH"] = "C:\\;C:\\tools";
    // Joining this to "C:\" would name an existing file, but a relative name with a separator is
    // not searched for in PATH.
    EXPECT_EQ(win::find_in_path("tools\\app", host), std::nullopt);
    EXPECT_EQ(win::find_in_path("C:\\tools\\app.exe", host), "C:\\tools\\app.exe");
    host.vars.erase("PATH");
    EXPECT_EQ(win::find_in_path("app", host), std::nullopt);
}

TEST(WindowsTools, VersionNumbersAndNewestInstallation)
{
    EXPECT_EQ(win::version_numbers("241.14494.241"), (std::vector<std::uint64_t> { 241, 14494, 241 }));
    EXPECT_EQ(win::version_numbers("PyCharm-2024.3"), (std::vector<std::uint64_t> { 2024, 3 }));
    // The blank does not separate parts, so "IntelliJ IDEA 2024" is one part that is not a number,
    // and only 1 and 2 remain.
    EXPECT_EQ(win::version_numbers("IntelliJ IDEA 2024.1.2"), (std::vector<std::uint64_t> { 1, 2 }));
    EXPECT_EQ(win::version_numbers("current"), std::vector<std::uint64_t> {});
    // The first part does not fit in 64 bits and is left out, not clamped.
    EXPECT_EQ(win::version_numbers("99999999999999999999.2"), (std::vector<std::uint64_t> { 2 })); // too big

    // Builds a fresh host for each call. Entries also named in `without` get their folder but no
    // program.
    auto newest = [](Strings const& entries, Strings const& without = {}) {
        FakeWindowsHost host;
        for (auto const& e : entries) {
            bool missing = std::find(without.begin(), without.end(), e) != without.end();
            host.add_install("C:\\apps", e, missing ? "" : "bin\\x.exe");
        }
        return win::scan_tool_dirs("C:\\apps", "bin\\x.exe", host);
    };
    // The second number decides: {241, 10, 2} beats {241, 1} because 10 is greater than 1.
    EXPECT_EQ(newest({ "241.1", "241.10.2", "233.9" }), "C:\\apps\\241.10.2\\bin\\x.exe");
    // When one list is the beginning of the other, the longer one is newer.
    EXPECT_EQ(newest({ "2024.1", "2024.1.0" }), "C:\\apps\\2024.1.0\\bin\\x.exe");
    EXPECT_EQ(newest({ "v-1.0", "w-1.0" }), "C:\\apps\\v-1.0\\bin\\x.exe"); // equal: first listed
    // The higher version lacks its program, so the scan moves on to the older one.
    EXPECT_EQ(newest({ "9.0", "1.0" }, { "9.0" }), "C:\\apps\\1.0\\bin\\x.exe");
    EXPECT_EQ(newest({ "1.0" }, { "1.0" }), std::nullopt);
}

TEST(WindowsTools, DetectOpenTools)
{
    FakeWindowsHost host;
    host.vars["PATH"] = "C:\\bin";
    host.vars["LOCALAPPDATA"] = "C:\\Users\\ann\\AppData\\Local";
    // A blank value counts as unset: the programs below must still be found under "C:\Program
    // Files".
    host.vars["PROGRAMFILES"] = "  ";
    host.add_file("C:\\bin\\code.cmd");
    host.add_install("C:\\Users\\ann\\AppData\\Local\\JetBrains\\Toolbox\\apps\\IDEA-U\\ch-0",
        "241.14494.240", "bin\\idea64.exe");
    host.add_install("C:\\Program Files\\JetBrains", "WebStorm 2024.1", "bin\\webstorm64.exe");
    host.add_dir("C:\\Program Files\\QwenWorkCN");
    host.add_install("C:\\Program Files\\QwenWorkCN", "1.2.0", "QwenWorkCN.exe");

    auto tools = win::detect_open_tools(host);
    ASSERT_EQ(tools.size(), 15u);
    std::map<std::string, std::optional<std::string>> found;
    for (auto const& tool : tools) {
        found[tool.id] = tool.path;
        EXPECT_FALSE(tool.supports_elevation);
    }
    EXPECT_EQ(tools.front().id, "vscode");
    EXPECT_EQ(tools.back().id, "vlc");
    EXPECT_EQ(found["vscode"], "C:\\bin\\code.cmd");
    EXPECT_EQ(found["idea"],
        "C:\\Users\\ann\\AppData\\Local\\JetBrains\\Toolbox\\apps\\IDEA-U\\ch-0\\241.14494.240\\bin\\idea64."
        "exe");
    EXPECT_EQ(found["webstorm"], "C:\\Program Files\\JetBrains\\WebStorm 2024.1\\bin\\webstorm64.exe");
    EXPECT_EQ(found["qwenwork"], "C:\\Program Files\\QwenWorkCN\\1.2.0\\QwenWorkCN.exe");
    EXPECT_EQ(found["pycharm"], std::nullopt);

    // A launcher directly in the installation folder takes precedence over the copy in the version
    // folder found above.
    host.add_file("C:\\Program Files\\QwenWorkCN\\Launcher.exe");
    EXPECT_EQ(win::detect_open_tools(host)[4].path, "C:\\Program Files\\QwenWorkCN\\Launcher.exe");
}

TEST(WindowsTools, OpenToolFromConfiguredPath)
{
    FakeWindowsHost host;
    host.add_file("C:\\Tools\\x.exe");
    host.add_dir("C:\\Tools");
    auto app = win::open_tool_from_path("vscode", "  C:\\Tools\\x.exe  ", host);
    ASSERT_TRUE(app);
    EXPECT_EQ(app->path, "C:\\Tools\\x.exe");
    EXPECT_EQ(app->name, "Visual Studio Code");
    // An id without a known display name serves as its own name.
    EXPECT_EQ(win::open_tool_from_path("mytool", "C:\\Tools\\x.exe", host)->name, "mytool");
    // A configured path must be a file; an existing folder is refused.
    EXPECT_EQ(win::open_tool_from_path("vscode", "C:\\Tools", host), std::nullopt);
    EXPECT_EQ(win::open_tool_from_path("vscode", "   ", host), std::nullopt);
}

} // namespace
