/*
 * Locates installed programs from a catalogue of candidate names and paths. A candidate first has
 * its "{user}" filled in, then is tested as a file and, if it is a bare name, searched along PATH
 * with the PATHEXT extensions. Tools that this misses may get a second search through folders that
 * hold one subfolder per version, where the highest version wins. Environment and file system are
 * reached only through the HostView passed in, and nothing but the constant tables is kept between
 * calls.
 */
#include "platform/windows/tools.h"

#include "common/text.h"

#include <limits>

namespace qf::platform::windows {

// Adds a backslash only when base is not empty and does not already end in either kind of slash,
// so "C:\" and "x" give "C:\x", and an empty base gives the tail alone.
std::string join(std::string_view base, std::string_view tail)
{
    std::string out(base);
    if (!out.empty() && out.back() != '\\' && out.back() != '/')
        out += '\\';
    out += tail;
    return out;
}

std::vector<CatalogueRow> const& open_tool_catalogue()
{
    // Built once on the first call, so the returned reference stays valid. Each row lists bare
    // command names before fixed paths, which makes a hit on PATH win over a default installation
    // folder.
    static std::vector<CatalogueRow> const rows {
        { "vscode", "Visual Studio Code",
            { "code.cmd", "code", "C:\\Users\\{user}\\AppData\\Local\\Programs\\Microsoft VS Code\\Code.exe",
                "C:\\Program Files\\Microsoft VS Code\\Code.exe" } },
        { "cursor", "Cursor",
            { "cursor.cmd", "cursor", "C:\\Users\\{user}\\AppData\\Local\\Programs\\cursor\\Cursor.exe",
                "C:\\Program Files\\Cursor\\Cursor.exe" } },
        { "trae", "Trae",
            { "trae.cmd", "trae", "C:\\Users\\{user}\\AppData\\Local\\Programs\\Trae\\Trae.exe",
                "C:\\Program Files\\Trae\\Trae.exe" } },
        { "qoder", "Qoder CN",
            { "qoder.cmd", "qoder", "coder.cmd", "corder.cmd",
                "C:\\Users\\{user}\\AppData\\Local\\Programs\\Qoder CN\\Qoder CN.exe",
                "C:\\Users\\{user}\\AppData\\Local\\Programs\\Coder CN\\Coder CN.exe",
                "C:\\Users\\{user}\\AppData\\Local\\Programs\\Corder CN\\Corder CN.exe",
                "C:\\Users\\{user}\\AppData\\Local\\Programs\\Qoder\\Qoder.exe",
                "C:\\Program Files\\Qoder CN\\Qoder CN.exe", "C:\\Program Files\\Coder CN\\Coder CN.exe",
                "C:\\Program Files\\Corder CN\\Corder CN.exe" } },
        { "qwenwork", "QwenWork", { "qwenwork.cmd", "qwenwork" } },
        { "sublime", "Sublime Text",
            { "subl", "C:\\Users\\{user}\\AppData\\Local\\Programs\\Sublime Text\\sublime_text.exe",
                "C:\\Program Files\\Sublime Text\\sublime_text.exe" } },
        { "notepadpp", "Notepad++",
            { "notepad++", "C:\\Program Files\\Notepad++\\notepad++.exe",
                "C:\\Program Files (x86)\\Notepad++\\notepad++.exe" } },
        { "windsurf", "Windsurf",
            { "windsurf.cmd", "windsurf",
                "C:\\Users\\{user}\\AppData\\Local\\Programs\\Windsurf\\Windsurf.exe",
                "C:\\Program Files\\Windsurf\\Windsurf.exe" } },
        { "idea", "IntelliJ IDEA", { "idea" } },
        { "pycharm", "PyCharm", { "pycharm" } },
        { "webstorm", "WebStorm", { "webstorm" } },
        { "sevenzip", "7-Zip File Manager",
            { "7zFM", "C:\\Program Files\\7-Zip\\7zFM.exe", "C:\\Program Files (x86)\\7-Zip\\7zFM.exe" } },
        { "chrome", "Google Chrome",
            { "chrome", "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe",
                "C:\\Program Files (x86)\\Google\\Chrome\\Application\\chrome.exe",
                "C:\\Users\\{user}\\AppData\\Local\\Google\\Chrome\\Application\\chrome.exe" } },
        { "edge", "Microsoft Edge",
            { "msedge", "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe",
                "C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe" } },
        { "vlc", "VLC media player",
            { "vlc", "C:\\Program Files\\VideoLAN\\VLC\\vlc.exe",
                "C:\\Program Files (x86)\\VideoLAN\\VLC\\vlc.exe" } },
    };
    return rows;
}

// The ids here must equal ids in open_tool_catalogue, because detect_open_tools pairs the two
// tables by id. The stem is the program name without its "64.exe" ending.
std::vector<JetBrainsTool> const& jetbrains_tools()
{
    static std::vector<JetBrainsTool> const rows {
        { "idea", "idea", { "IntelliJ IDEA Ultimate", "IntelliJ IDEA Community", "IDEA-U", "IDEA-C" } },
        { "pycharm", "pycharm", { "PyCharm Professional", "PyCharm Community", "PYCHARM-P", "PYCHARM-C" } },
        { "webstorm", "webstorm", { "WebStorm", "WEBSTORM" } },
    };
    return rows;
}

std::vector<std::string> extensions_for(std::string_view name, std::optional<std::string> const& pathext)
{
    std::vector<std::string> out { "" };
    auto dot = name.rfind('.');
    // A dot at the very start or end does not count as an extension: "code.cmd" has one, ".code"
    // and "code." have none.
    bool has_extension = dot != std::string_view::npos && dot != 0 && dot != name.size() - 1;
    if (has_extension)
        return out;
    // The default list is used only when PATHEXT is unset; a set but empty PATHEXT leaves just the
    // bare name to try.
    std::string_view list = pathext ? std::string_view(*pathext) : std::string_view(DEFAULT_PATHEXT);
    std::size_t at = 0;
    // at may equal the size after a trailing ";", which yields one empty entry that is skipped.
    while (at <= list.size()) {
        auto end = list.find(';', at);
        auto entry = trim(list.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (!entry.empty()) {
            if (entry.front() != '.')
                entry.insert(entry.begin(), '.');
            // Duplicates are dropped without regard to case, so ".exe;.EXE" costs one lookup per
            // folder and keeps the first spelling.
            bool seen = false;
            for (auto const& known : out)
                seen = seen || equals_ignore_ascii_case(known, entry);
            if (!seen)
                out.push_back(entry);
        }
        if (end == std::string_view::npos)
            break;
        at = end + 1;
    }
    return out;
}

std::vector<std::string> split_search_path(std::string_view path)
{
    std::vector<std::string> out;
    std::string current;
    bool quoted = false;
    for (char c : path) {
        // A quote only flips the state and is not copied: "C:\a;b";C:\c gives C:\a;b and C:\c. An
        // unclosed quote makes the rest of the text one entry.
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ';' && !quoted) {
            if (!current.empty())
                out.push_back(std::move(current));
            // A moved-from string has unspecified content, so it is cleared before the next entry
            // is collected.
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        out.push_back(std::move(current));
    return out;
}

std::optional<std::string> find_in_path(std::string_view name, HostView const& host)
{
    std::string text(name);
    if (text.empty())
        return std::nullopt;
    // The text is tried as it stands first, which is how full paths from the catalogue are found.
    if (host.is_file(text))
        return text;
    // A name with a slash is a path already and is not searched for along PATH.
    if (text.find_first_of("\\/") != std::string::npos)
        return std::nullopt;
    auto path = host.env("PATH");
    if (!path)
        return std::nullopt;
    auto extensions = extensions_for(text, host.env("PATHEXT"));
    // Folders form the outer loop, so an earlier folder wins whatever the extension; extensions
    // only rank the files within one folder.
    for (auto const& dir : split_search_path(*path)) {
        for (auto const& extension : extensions) {
            auto candidate = join(dir, text + extension);
            if (host.is_file(candidate))
                return candidate;
        }
    }
    return std::nullopt;
}

std::optional<std::string> expand_user_and_find(std::string_view candidate, HostView const& host)
{
    std::string text(candidate);
    if (auto user = host.env("USERNAME")) {
        std::string const placeholder = "{user}";
        // The search resumes behind the inserted name, so a user name that itself contains
        // "{user}" cannot make this loop endless. Without USERNAME the placeholder stays in the
        // text.
        for (auto at = text.find(placeholder); at != std::string::npos;
             at = text.find(placeholder, at + user->size()))
            text.replace(at, placeholder.size(), *user);
    }
    return find_in_path(text, host);
}

std::vector<std::uint64_t> version_numbers(std::string_view name)
{
    std::vector<std::uint64_t> out;
    std::size_t at = 0;
    while (at <= name.size()) {
        auto end = name.find_first_of("-._", at);
        auto piece = name.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        std::uint64_t value = 0;
        std::size_t digits = 0;
        bool overflow = false;
        // Reads only the leading digits of a piece: "231.9011.3rc1" gives 231, 9011 and 3, while a
        // piece such as "rc1" gives nothing.
        for (char c : piece) {
            if (c < '0' || c > '9')
                break;
            auto digit = static_cast<std::uint64_t>(c - '0');
            // Tests before multiplying. With 1844674407370955161 so far, a digit 5 still fits 64
            // bits and a 6 does not; an overflowing piece is left out of the result.
            if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
                overflow = true;
            value = value * 10 + digit;
            ++digits;
        }
        if (digits > 0 && !overflow)
            out.push_back(value);
        if (end == std::string_view::npos)
            break;
        at = end + 1;
    }
    return out;
}

std::optional<std::string> scan_tool_dirs(
    std::string const& folder, std::string const& relative_exe, HostView const& host)
{
    auto entries = host.list_dir(folder);
    // An unreadable folder counts as no hit, so callers can go on to their next place.
    if (!entries)
        return std::nullopt;
    std::optional<std::string> best;
    std::vector<std::uint64_t> best_version;
    for (auto const& entry : *entries) {
        auto candidate = join(join(folder, entry), relative_exe);
        if (!host.is_file(candidate))
            continue;
        auto version = version_numbers(entry);
        // Vectors compare number by number, so 10.1 beats 9.8 where plain text order would not. On
        // a tie the earlier entry stays, and a name without numbers wins only if no numbered one
        // has the program.
        if (!best || best_version < version) {
            best = candidate;
            best_version = std::move(version);
        }
    }
    return best;
}

namespace {

std::string program_files_folder(HostView const& host, char const* tail)
{
    auto value = host.env("PROGRAMFILES");
    // A blank PROGRAMFILES is treated like an unset one; otherwise the join would give a relative
    // path.
    if (value && !trim(*value).empty())
        return join(*value, tail);
    return join("C:\\Program Files", tail);
}

std::optional<std::string> jetbrains_search(JetBrainsTool const& tool, HostView const& host)
{
    auto relative = std::string("bin\\") + tool.stem + "64.exe";
    if (auto local = host.env("LOCALAPPDATA")) {
        // The first Toolbox folder with a hit ends the search. Versions are compared within one
        // folder only, so the order of toolbox_folders ranks the editions, and any Toolbox hit
        // comes before Program Files.
        for (auto const* folder : tool.toolbox_folders) {
            auto root = join(join(join(*local, "JetBrains\\Toolbox\\apps"), folder), "ch-0");
            if (auto hit = scan_tool_dirs(root, relative, host))
                return hit;
        }
    }
    return scan_tool_dirs(program_files_folder(host, "JetBrains"), relative, host);
}

std::optional<std::string> qwenwork_search(HostView const& host)
{
    auto root = program_files_folder(host, "QwenWorkCN");
    if (!host.is_dir(root))
        return std::nullopt;
    // A launcher directly in the root is preferred to the programs in the versioned subfolders.
    auto launcher = join(root, "Launcher.exe");
    if (host.is_file(launcher))
        return launcher;
    return scan_tool_dirs(root, "QwenWorkCN.exe", host);
}

} // namespace

std::vector<DetectedApp> detect_open_tools(HostView const& host)
{
    std::vector<DetectedApp> out;
    for (auto const& row : open_tool_catalogue()) {
        std::optional<std::string> found;
        for (auto const* candidate : row.candidates) {
            if ((found = expand_user_and_find(candidate, host)))
                break;
        }
        // The slower folder scans run only when no candidate matched.
        if (!found) {
            for (auto const& tool : jetbrains_tools()) {
                // The string_view makes this compare text; two char pointers would compare
                // addresses.
                if (std::string_view(tool.id) == row.id)
                    found = jetbrains_search(tool, host);
            }
            if (std::string_view(row.id) == "qwenwork")
                found = qwenwork_search(host);
        }
        out.push_back(DetectedApp { row.id, row.name, found, false });
    }
    return out;
}

std::optional<DetectedApp> open_tool_from_path(
    std::string_view tool_id, std::string_view path, HostView const& host)
{
    auto trimmed = trim(path);
    // The check and the result both use the trimmed path, so surrounding blanks in the input do no
    // harm. The tool id is not checked: an unknown one becomes its own display name.
    if (trimmed.empty() || !host.is_file(trimmed))
        return std::nullopt;
    return DetectedApp { std::string(tool_id), catalogue_name(open_tool_catalogue(), tool_id), trimmed,
        false };
}

} // namespace qf::platform::windows
