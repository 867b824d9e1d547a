/*
 * Finds installed terminals and open-with tools, and starts them. Two fixed catalogues drive
 * detection: each row is looked up in PATH and then through desktop entries, and JetBrains tools
 * get a further search of Toolbox folders and "/opt". Detection yields a DetectedApp whose path is
 * empty when nothing was found, and the launch functions refuse such an app. The id ties the parts
 * together, since it selects the JetBrains row and the terminal's folder arguments, so an id
 * changed in one table must be changed in the others.
 */
#include "platform/linux/programs.h"

#include "common/app_paths.h"
#include "common/process.h"
#include "common/text.h"
#include "platform/linux/desktop_entries.h"
#include "platform/paths.h"
#include "platform/windows/tools.h"

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace qf::platform::linux_host {

namespace {

// Paths and arguments reach the system as C strings, which end at the first NUL; the callers
// reject such text so that no shortened path is used.
bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

bool is_existing_file(std::filesystem::path const& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool is_executable_file(std::filesystem::path const& path)
{
    struct stat st { };
    // The regular-file test is needed because folders normally carry the execute bit too and would
    // pass access.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Names are tried in the order of the row, so the preferred program goes first. Desktop entries
// are consulted only when no name is in PATH.
std::optional<std::filesystem::path> find_row(ProgramRow const& row)
{
    for (auto const* program : row.programs) {
        if (auto found = find_in_path(program))
            return found;
    }
    for (auto const* id : row.desktop_ids) {
        if (auto found = desktop_entry_program(id))
            return found;
    }
    return std::nullopt;
}

// The id must equal one in open_tool_catalogue, or the row is never reached. The stem names both
// the Toolbox script and the "bin/<stem>.sh" launcher.
struct JetBrainsRow {
    char const* id;
    char const* stem;
    std::vector<char const*> folders; // Toolbox folder names, older ("ch-0" channels) and newer layouts
};

std::vector<JetBrainsRow> const& jetbrains_rows()
{
    static std::vector<JetBrainsRow> const rows {
        { "idea", "idea",
            { "IntelliJ IDEA Ultimate", "IntelliJ IDEA Community", "IDEA-U", "IDEA-C",
                "intellij-idea-ultimate", "intellij-idea-community-edition" } },
        { "pycharm", "pycharm",
            { "PyCharm Professional", "PyCharm Community", "PYCHARM-P", "PYCHARM-C", "pycharm-professional",
                "pycharm-community" } },
        { "webstorm", "webstorm", { "WebStorm", "WEBSTORM", "webstorm" } },
    };
    return rows;
}

std::optional<std::filesystem::path> jetbrains_search(JetBrainsRow const& row)
{
    std::filesystem::path toolbox;
    // A relative XDG_DATA_HOME is ignored and the home folder is used, as if the variable were not
    // set.
    if (char const* data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
        toolbox = std::filesystem::path(data) / "JetBrains" / "Toolbox";
    else if (auto home = qf::home_dir())
        toolbox = *home / ".local" / "share" / "JetBrains" / "Toolbox";
    std::filesystem::path launcher = std::filesystem::path("bin") / (std::string(row.stem) + ".sh");
    if (!toolbox.empty()) {
        // The Toolbox writes one launcher script per product.
        if (auto script = toolbox / "scripts" / row.stem; is_executable_file(script))
            return script;
        // The order of the folders is a preference: the first one with a launcher wins, and
        // versions are compared only inside a single "ch-0" folder.
        for (auto const* folder : row.folders) {
            auto apps = toolbox / "apps" / folder;
            if (auto direct = apps / launcher; is_executable_file(direct))
                return direct;
            if (auto hit = scan_tool_dirs(apps / "ch-0", launcher))
                return hit;
        }
    }
    // Looks one level down, as in "/opt/<folder>/bin/idea.sh", and also serves when no Toolbox
    // folder could be worked out.
    return scan_tool_dirs("/opt", launcher);
}

// The reason of a failed start without the child-process module's own prefix.
std::string start_failure_reason(std::string const& message)
{
    auto colon = message.find(": ");
    // Only the first prefix is cut: "spawn: a: b" becomes "a: b". A message without ": " is
    // returned whole.
    return colon == std::string::npos ? message : message.substr(colon + 2);
}

} // namespace

// The row order is the order of the detected list. A new terminal that ignores its working
// directory also needs a case in terminal_arguments.
std::vector<ProgramRow> const& terminal_catalogue()
{
    static std::vector<ProgramRow> const rows {
        { "x-terminal-emulator", "Default terminal", { "x-terminal-emulator" }, {} },
        { "gnome-terminal", "GNOME Terminal", { "gnome-terminal" }, { "org.gnome.Terminal.desktop" } },
        { "konsole", "Konsole", { "konsole" }, { "org.kde.konsole.desktop" } },
        { "xfce4-terminal", "Xfce Terminal", { "xfce4-terminal" }, { "xfce4-terminal.desktop" } },
        { "kitty", "kitty", { "kitty" }, { "kitty.desktop" } },
        { "alacritty", "Alacritty", { "alacritty" }, { "Alacritty.desktop", "alacritty.desktop" } },
        { "xterm", "XTerm", { "xterm" }, { "debian-xterm.desktop", "xterm.desktop" } },
    };
    return rows;
}

// Detection returns one entry per row in this order. The ids "idea", "pycharm" and "webstorm" are
// matched again in jetbrains_rows.
std::vector<ProgramRow> const& open_tool_catalogue()
{
    static std::vector<ProgramRow> const rows {
        { "vscode", "Visual Studio Code", { "code" }, { "code.desktop", "com.visualstudio.code.desktop" } },
        { "cursor", "Cursor", { "cursor" }, { "cursor.desktop" } },
        { "trae", "Trae", { "trae" }, { "trae.desktop" } },
        { "qoder", "Qoder CN", { "qoder" }, { "qoder.desktop" } },
        { "qwenwork", "QwenWork", { "qwenwork" }, { "qwenwork.desktop" } },
        { "sublime", "Sublime Text", { "subl", "sublime_text" },
            { "sublime_text.desktop", "com.sublimetext.three.desktop" } },
        { "notepadpp", "Notepad++", { "notepad-plus-plus", "notepad++" }, {} },
        { "windsurf", "Windsurf", { "windsurf" }, { "windsurf.desktop" } },
        { "idea", "IntelliJ IDEA", { "idea", "intellij-idea-ultimate", "intellij-idea-community" },
            { "jetbrains-idea.desktop", "jetbrains-idea-ce.desktop",
                "com.jetbrains.IntelliJ-IDEA-Ultimate.desktop",
                "com.jetbrains.IntelliJ-IDEA-Community.desktop" } },
        { "pycharm", "PyCharm", { "pycharm", "pycharm-professional", "pycharm-community" },
            { "jetbrains-pycharm.desktop", "jetbrains-pycharm-ce.desktop",
                "com.jetbrains.PyCharm-Professional.desktop", "com.jetbrains.PyCharm-Community.desktop" } },
        { "webstorm", "WebStorm", { "webstorm" },
            { "jetbrains-webstorm.desktop", "com.jetbrains.WebStorm.desktop" } },
        { "sevenzip", "7-Zip File Manager", { "7zFM" }, {} },
        { "chrome", "Google Chrome", { "google-chrome", "google-chrome-stable" },
            { "google-chrome.desktop", "com.google.Chrome.desktop" } },
        { "edge", "Microsoft Edge", { "microsoft-edge", "microsoft-edge-stable" },
            { "microsoft-edge.desktop", "com.microsoft.Edge.desktop" } },
        { "vlc", "VLC media player", { "vlc" }, { "vlc.desktop", "org.videolan.VLC.desktop" } },
    };
    return rows;
}

// Some programs take the folder joined to the option and others as a separate argument, so the
// forms are not interchangeable. An id without a case gets no arguments and relies on the working
// directory that open_terminal_at sets.
std::vector<std::string> terminal_arguments(std::string_view id, std::string const& folder)
{
    if (id == "gnome-terminal" || id == "xfce4-terminal")
        return { "--working-directory=" + folder };
    if (id == "konsole")
        return { "--workdir", folder };
    if (id == "kitty")
        return { "--directory", folder };
    if (id == "alacritty")
        return { "--working-directory", folder };
    return {};
}

std::vector<DetectedApp> detect_terminals()
{
    // Elevation depends on pkexec and not on the terminal, so one lookup serves all rows.
    bool elevation = find_in_path("pkexec").has_value();
    std::vector<DetectedApp> out;
    for (auto const& row : terminal_catalogue()) {
        auto found = find_row(row);
        // A terminal that was not found still gets an entry, with an empty path, so the list has
        // the same length on every host.
        out.push_back(DetectedApp { row.id, row.name,
            found ? std::optional<std::string>(found->string()) : std::nullopt, elevation });
    }
    return out;
}

std::vector<DetectedApp> detect_open_tools()
{
    std::vector<DetectedApp> out;
    for (auto const& row : open_tool_catalogue()) {
        auto found = find_row(row);
        if (!found) {
            for (auto const& jb : jetbrains_rows()) {
                // The id is a C string; the string_view makes this a comparison of text and not of
                // pointers.
                if (std::string_view(jb.id) == row.id)
                    found = jetbrains_search(jb);
            }
        }
        out.push_back(DetectedApp {
            row.id, row.name, found ? std::optional<std::string>(found->string()) : std::nullopt, false });
    }
    return out;
}

std::optional<DetectedApp> open_tool_from_path(std::string_view tool_id, std::string_view path)
{
    auto trimmed = trim(path);
    // The NUL test has to precede the file test, because stat would look only at the part before
    // the NUL.
    if (trimmed.empty() || has_nul(trimmed) || !is_existing_file(trimmed))
        return std::nullopt;
    return DetectedApp { std::string(tool_id), windows::catalogue_name(open_tool_catalogue(), tool_id),
        trimmed, false };
}

std::optional<std::filesystem::path> scan_tool_dirs(
    std::filesystem::path const& folder, std::filesystem::path const& relative_exe)
{
    std::error_code ec;
    std::vector<std::string> names;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    // If reading fails midway, the names already collected are still searched; only a failure with
    // no names gives up here.
    if (ec && names.empty())
        return std::nullopt;
    // Directory order is arbitrary, so sorting makes the choice between equal versions repeatable.
    std::sort(names.begin(), names.end());
    std::optional<std::filesystem::path> best;
    std::vector<std::uint64_t> best_version;
    for (auto const& name : names) {
        auto candidate = folder / name / relative_exe;
        if (!is_existing_file(candidate))
            continue;
        auto version = windows::version_numbers(name);
        // Versions compare number by number, so {1, 10} beats {1, 9} where plain text would not.
        // The strict comparison keeps the first name in sorted order on a tie.
        if (!best || best_version < version) {
            best = candidate;
            best_version = std::move(version);
        }
    }
    return best;
}

Result<TerminalLaunch> open_terminal_at(
    DetectedApp const& app, std::filesystem::path const& folder, bool elevated)
{
    if (!app.path)
        return Error { "Terminal not available: " + app.id };
    auto folder_text = folder.string();
    auto failed = Error { "Could not launch " + app.name + " for " + folder_text };
    // An empty folder is refused because it would leave the terminal without a defined place to
    // open.
    if (has_nul(*app.path) || has_nul(folder_text) || folder_text.empty())
        return failed;
    auto arguments = terminal_arguments(app.id, folder_text);

    process::SpawnOptions options;
    // For a plain start this is what places terminals that have no folder option; in an elevated
    // start it applies to pkexec, and "env --chdir" places the terminal.
    options.cwd = folder;
    if (!elevated) {
        options.argv = { *app.path };
        options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
        if (!process::spawn_detached(options))
            return failed;
        return TerminalLaunch::Launched;
    }

    // pkexec answers once the authorisation prompt is answered: "setsid -f" leaves the terminal running
    // on its own, and "env" carries the folder and the display into the cleared environment of pkexec.
    auto pkexec = find_in_path("pkexec");
    auto env = find_in_path("env");
    auto setsid = find_in_path("setsid");
    // All three helpers are needed, so a missing one fails before any prompt appears.
    if (!pkexec || !env || !setsid)
        return failed;
    options.argv = { pkexec->string(), env->string(), "--chdir=" + folder_text };
    for (auto const* name : { "DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY" }) {
        // Variables that are unset or empty are left out, so the terminal does not see an empty
        // display name.
        if (char const* value = std::getenv(name); value && *value)
            options.argv.push_back(std::string(name) + "=" + value);
    }
    // With konsole and "/srv" the command becomes: pkexec env --chdir=/srv DISPLAY=:0 setsid -f
    // /usr/bin/konsole --workdir /srv. The variables must stand before setsid, because env takes
    // the first word without "=" as the program.
    options.argv.insert(options.argv.end(), { setsid->string(), "-f", *app.path });
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    auto out = process::run(options);
    if (!out)
        return failed;
    // This test must come before the general one, which would report a dismissed prompt as a
    // failed launch.
    if (out->status.exited && out->status.code == 126)
        return TerminalLaunch::Cancelled; // the user dismissed the prompt
    if (!out->status.success())
        return failed;
    return TerminalLaunch::Launched;
}

Result<void> spawn_detached(
    DetectedApp const& app, std::filesystem::path const& target, std::vector<std::string> const& extra_args)
{
    if (!app.path)
        return Error { "IDE not found: " + app.id };
    process::SpawnOptions options;
    options.argv = { *app.path };
    options.argv.insert(options.argv.end(), extra_args.begin(), extra_args.end());
    // The target goes last, after the extra arguments, so options come before the file they apply
    // to.
    options.argv.push_back(target.string());
    // The check runs on the finished list, so it covers the program path and the target as well as
    // the extra arguments.
    for (auto const& arg : options.argv) {
        if (has_nul(arg))
            return Error { "Failed to launch IDE: argument contains a NUL byte" };
    }
    auto started = process::spawn_detached(options);
    // The inner prefix is removed so that the message carries a single introduction followed by
    // the reason.
    if (!started)
        return Error { "Failed to launch IDE: " + start_failure_reason(started.error().message) };
    return {};
}

} // namespace qf::platform::linux_host
