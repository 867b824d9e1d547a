/*
 * Resolves a desktop id to the program it starts. desktop_entry_program walks the data folders in
 * order of precedence, parses the first entry file it can read, splits its Exec value into words
 * and looks up the first word as a program. A flatpak command is followed one step further, to the
 * launcher exported for the application. Nothing is cached, so changes to the environment or the
 * entry files show on the next call.
 */
#include "platform/linux/desktop_entries.h"

#include "common/app_paths.h"
#include "common/file_io.h"
#include "common/text.h"
#include "platform/paths.h"

#include <algorithm>
#include <cstdlib>

namespace qf::platform::linux_host {

std::vector<std::filesystem::path> xdg_data_dirs()
{
    std::vector<std::filesystem::path> out;
    char const* data_home = std::getenv("XDG_DATA_HOME");
    // A relative or empty value counts as unset and falls back to the home folder; with no home
    // folder either, the list starts with the system folders.
    if (data_home && *data_home == '/') {
        out.emplace_back(data_home);
    } else if (auto home = qf::home_dir()) {
        out.push_back(*home / ".local" / "share");
    }
    char const* dirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    std::size_t at = 0;
    // `<=` lets a trailing colon through: for "/a:" the second round starts at 3, the list's size,
    // finds an empty part, skips it and stops.
    while (at <= list.size()) {
        auto end = list.find(':', at);
        auto part = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!part.empty() && part.front() == '/')
            out.emplace_back(part);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return out;
}

// Keys are compared whole, so a translated "Name[de]" does not replace "Name". Where a key is
// repeated, the last one wins.
DesktopEntry parse_desktop_entry(std::string_view text)
{
    DesktopEntry entry;
    bool in_group = false;
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find('\n', at);
        auto line
            = trim_view(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        at = end == std::string_view::npos ? text.size() : end + 1;
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            // Other groups, such as "[Desktop Action new]", carry a Name and Exec of their own,
            // which would otherwise overwrite the main ones.
            in_group = line == "[Desktop Entry]";
            continue;
        }
        if (!in_group)
            continue;
        // Only the first '=' separates: "Exec=env A=b prog" keeps "env A=b prog" as its value.
        auto eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        auto key = trim(line.substr(0, eq));
        auto value = trim(line.substr(eq + 1));
        if (key == "Name")
            entry.name = value;
        else if (key == "Exec")
            entry.exec = value;
        else if (key == "TryExec")
            entry.try_exec = value;
        else if (key == "Hidden")
            entry.hidden = value == "true";
    }
    return entry;
}

// Quotes may enclose part of a word or all of it: `"/opt/My App/run" %F` gives `/opt/My App/run`
// and `%F`. A backslash escapes only inside quotes, and an unclosed quote runs to the end of the
// text.
std::vector<std::string> split_exec(std::string_view exec)
{
    std::vector<std::string> words;
    std::string current;
    bool quoted = false, have = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        char c = exec[i];
        if (quoted) {
            if (c == '\\' && i + 1 < exec.size()) {
                current += exec[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == '"') {
            quoted = true;
            // Remembers that a quote was opened, so that "" still yields an empty word.
            have = true;
        } else if (c == ' ' || c == '\t') {
            if (have || !current.empty())
                words.push_back(std::move(current));
            current.clear();
            have = false;
        } else {
            current += c;
        }
    }
    if (have || !current.empty())
        words.push_back(std::move(current));
    return words;
}

namespace {

// "flatpak run [options] APP-ID ...": the launcher flatpak exports for that application, which passes its
// arguments on to the application.
std::optional<std::filesystem::path> flatpak_launcher(std::vector<std::string> const& words)
{
    auto run = std::find(words.begin(), words.end(), "run");
    // Without "run" the search starts at the end, as `run + 1` would step past it. For "flatpak
    // run --branch=stable org.example.App %U" the option is skipped and id is org.example.App.
    auto id = std::find_if(run == words.end() ? run : run + 1, words.end(),
        [](std::string const& word) { return !word.empty() && word.front() != '-'; });
    // The id becomes a single file name under exports/bin, so one with a slash or a leading dot is
    // refused.
    if (run == words.end() || id == words.end() || id->find('/') != std::string::npos || id->front() == '.')
        return std::nullopt;
    std::vector<std::filesystem::path> installations;
    if (char const* data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
        installations.push_back(std::filesystem::path(data) / "flatpak");
    else if (auto home = qf::home_dir())
        installations.push_back(*home / ".local" / "share" / "flatpak");
    // The system-wide installation comes last, so the user's own launcher wins.
    installations.emplace_back("/var/lib/flatpak");
    for (auto const& installation : installations) {
        if (auto launcher = find_in_path((installation / "exports" / "bin" / *id).string()))
            return launcher;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::filesystem::path> desktop_entry_program(std::string_view desktop_id)
{
    if (desktop_id.find('/') != std::string_view::npos)
        return std::nullopt;
    for (auto const& dir : xdg_data_dirs()) {
        auto text = read_file_if_exists(dir / "applications" / std::string(desktop_id));
        // A missing or unreadable file leaves the id to the next folder; from here on, every
        // failure ends the search.
        if (!text || !*text)
            continue;
        // The first entry with this id hides the others, also when it is hidden itself.
        auto entry = parse_desktop_entry(**text);
        if (entry.hidden)
            return std::nullopt;
        auto words = split_exec(entry.exec);
        if (words.empty())
            return std::nullopt;
        auto program = find_in_path(words.front());
        if (!program)
            return std::nullopt;
        // Compared after the lookup, so "flatpak" and "/usr/bin/flatpak" are treated alike.
        auto stem = program->filename().string();
        if (stem == "flatpak")
            return flatpak_launcher(words);
        if (stem == "snap" || stem == "env")
            return std::nullopt;
        return program;
    }
    return std::nullopt;
}

} // namespace qf::platform::linux_host
