/*
 * Builds, parses, writes and removes the log-on entry, and chooses which copy of the desktop
 * program it starts. Enabling looks beside the running executable and along PATH, ranks the copy
 * it finds against the one the present entry starts, and writes only when the present entry ranks
 * lower. The reported status comes from parsing the file again, so the writer and the two parsers
 * have to agree on escaping: the string escapes are undone first, then the Exec quoting. Nothing
 * is kept in memory between calls; the file is the only state.
 */
#include "app/autostart.h"

#include "common/app_paths.h"
#include "common/file_io.h"
#include "common/json_full.h"
#include "common/text.h"
#include "ipc/answers.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace qf::app {

namespace {

constexpr char const* ENTRY_NAME = "com.quenfold.app.desktop";
constexpr char const* SWITCH = "--qfd-autostart";
constexpr char const* DESKTOP_PROGRAM = "quenfold";

Result<std::filesystem::path> current_executable()
{
    std::string buffer(PATH_MAX, '\0');
    auto n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0)
        return Error { "Failed to resolve current exe: " + os_error_text(errno) };
    // readlink writes no terminator and answers the number of bytes, so the buffer is cut to that
    // length; without this the path would carry trailing NULs.
    buffer.resize(static_cast<size_t>(n));
    return std::filesystem::path(buffer);
}

// The value of a desktop entry key of type string: \s \n \t \r and \\ stand for their characters.
std::string unescape_value(std::string_view value)
{
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end has no partner and stays as it is.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        char next = value[++i];
        switch (next) {
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            // An unknown escape keeps its backslash, so that the Exec parser, which runs on this
            // result, still sees sequences of its own such as \$ or \".
            out += '\\';
            out += next;
        }
    }
    return out;
}

bool is_executable_file(std::filesystem::path const& path)
{
    struct stat st { };
    // stat follows links, so a link to the program counts. The regular-file test is needed beside
    // X_OK because a folder that may be entered passes X_OK too.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A copy whose prefix carries the desktop entry, as the install rules lay it out: {prefix}/bin/quenfold
// beside {prefix}/share/applications/com.quenfold.app.desktop. A build folder has no such entry.
bool is_installed_program(std::filesystem::path const& program)
{
    std::error_code ec;
    auto entry = program.parent_path().parent_path() / "share" / "applications" / ENTRY_NAME;
    return std::filesystem::is_regular_file(entry, ec);
}

// The file name must match exactly. An entry that starts some other program, or one since deleted,
// therefore yields nullopt and gets rank 0.
std::optional<DesktopProgram> desktop_program_at(std::filesystem::path const& path)
{
    if (path.filename() != DESKTOP_PROGRAM || !is_executable_file(path))
        return std::nullopt;
    return DesktopProgram { path, is_installed_program(path) };
}

// 0 for no usable program, 1 for a copy in a build folder, 2 for an installed one; only the order
// of these numbers matters.
int rank(std::optional<DesktopProgram> const& program) { return !program ? 0 : program->installed ? 2 : 1; }

std::vector<std::filesystem::path> search_folders(std::string_view search_path)
{
    std::vector<std::filesystem::path> folders;
    size_t start = 0;
    // The bound is inclusive so that the text's end also closes a folder. "/a:b:/c" has 7
    // characters: start runs 0, 3, 5 and then 8, which ends the loop with /a and /c kept. Empty
    // pieces are dropped by the test below.
    while (start <= search_path.size()) {
        auto end = search_path.find(':', start);
        if (end == std::string_view::npos)
            end = search_path.size();
        auto folder = search_path.substr(start, end - start);
        // Only absolute folders: a relative one would depend on whatever folder the process runs in.
        if (!folder.empty() && folder.front() == '/')
            folders.emplace_back(std::string(folder));
        start = end + 1;
    }
    return folders;
}

} // namespace

Json autostart_status_to_json(AutostartStatus const& status)
{
    Json out = Json::object();
    out["enabled"] = status.enabled;
    out["command"] = ipc::optional_json(status.command);
    out["error"] = ipc::optional_json(status.error);
    return out;
}

Result<std::filesystem::path> autostart_entry_path()
{
    // The configuration folder is $XDG_CONFIG_HOME/com.quenfold.app; the autostart folder is its sibling.
    auto config = QF_TRY(resolve_app_config_dir());
    return config.parent_path() / "autostart" / ENTRY_NAME;
}

std::string autostart_command_line(std::filesystem::path const& executable)
{
    return "\"" + path_to_utf8(executable) + "\" " + SWITCH;
}

std::optional<DesktopProgram> find_desktop_program(
    std::filesystem::path const& running, std::string_view search_path)
{
    // Only the folder of `running` counts, so another of our programs in the same folder finds the
    // desktop program too.
    auto beside = desktop_program_at(running.parent_path() / DESKTOP_PROGRAM);
    if (beside && beside->installed)
        return beside;
    // Among several installed copies the order of the folders decides. A build copy met here is
    // passed over; the one beside is kept for the end.
    for (auto const& folder : search_folders(search_path)) {
        auto found = desktop_program_at(folder / DESKTOP_PROGRAM);
        if (found && found->installed)
            return found;
    }
    return beside;
}

// Each pass of the outer loop takes one argument: first its quoting is undone, then its percent
// codes. For example "/opt/a b/quenfold" --qfd-autostart %U gives two arguments, /opt/a b/quenfold
// and --qfd-autostart, since %U alone vanishes.
std::optional<std::vector<std::string>> desktop_exec_arguments(std::string_view exec)
{
    std::vector<std::string> args;
    size_t i = 0;
    while (i < exec.size()) {
        if (exec[i] == ' ') {
            ++i;
            continue;
        }
        std::string arg;
        bool quoted = exec[i] == '"';
        if (quoted) {
            ++i;
            bool closed = false;
            while (i < exec.size()) {
                char c = exec[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // The escaped character is consumed here, so an escaped quote does not close the
                // argument. Before other characters the backslash is an ordinary character.
                if (c == '\\' && i < exec.size()
                    && (exec[i] == '"' || exec[i] == '`' || exec[i] == '$' || exec[i] == '\\'))
                    c = exec[i++];
                arg += c;
            }
            // A closing quote must be followed by a blank or the end: "a"b is refused, and so is a
            // quote left open.
            if (!closed || (i < exec.size() && exec[i] != ' '))
                return std::nullopt;
        } else {
            while (i < exec.size() && exec[i] != ' ')
                arg += exec[i++];
        }
        // "%%" stands for "%"; the field codes (%f, %U, …) are the launcher's and name nothing here.
        std::string plain;
        // This runs on quoted arguments as well. "50%%" becomes "50%", "a%fb" becomes "ab", and a
        // lone % at the end stays.
        for (size_t k = 0; k < arg.size(); ++k) {
            if (arg[k] == '%' && k + 1 < arg.size()) {
                if (arg[k + 1] == '%')
                    plain += '%';
                ++k;
                continue;
            }
            plain += arg[k];
        }
        // An argument written as "" is kept, because there the emptiness was spelled out.
        if (plain.empty() && !quoted)
            continue; // a field code alone expands to no argument
        args.push_back(std::move(plain));
    }
    return args;
}

std::optional<DesktopProgram> autostart_program_of(std::string_view command, std::string_view search_path)
{
    auto args = desktop_exec_arguments(command);
    // The emptiness test has to come before begin() + 1, which would step past the end of an empty
    // list. The switch may stand anywhere after the program.
    if (!args || args->empty() || std::find(args->begin() + 1, args->end(), SWITCH) == args->end())
        return std::nullopt;
    std::filesystem::path program((*args)[0]);
    if (program.is_absolute())
        return desktop_program_at(program);
    // A relative path with a slash would depend on the working folder, so only a bare name goes on
    // to the search.
    if ((*args)[0].find('/') != std::string::npos)
        return std::nullopt;
    // The first match wins here whether installed or not, unlike in find_desktop_program, because
    // this tells what the command would start, not what would be preferable.
    for (auto const& folder : search_folders(search_path))
        if (auto found = desktop_program_at(folder / program); found)
            return found;
    return std::nullopt;
}

// The escaping is the reverse of the two parsing steps. A $ in the path is written as \\$, which
// unescape_value turns into \$ and desktop_exec_arguments into $. One backslash is written as
// four, read as two and then as one. A change to either side needs the matching change on the
// other.
Result<std::string> autostart_entry_text(std::filesystem::path const& executable)
{
    // Inside the quoted argument ", `, $ and \ take a backslash; at the value level every backslash is
    // doubled, and % stands as %%. A line break cannot be written into an entry, so it is refused.
    std::string exec = "\"";
    for (char c : path_to_utf8(executable)) {
        if (c == '\n' || c == '\r')
            return Error { "Failed to resolve current exe: the path holds a line break" };
        if (c == '%')
            exec += "%%";
        else if (c == '"' || c == '`' || c == '$')
            exec += std::string("\\\\") + c;
        else if (c == '\\')
            exec += "\\\\\\\\";
        else
            exec += c;
    }
    exec += std::string("\" ") + SWITCH;
    return "[Desktop Entry]\nType=Application\nName=Quenfold\nExec=" + exec
        + "\nIcon=com.quenfold.app\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

std::optional<std::string> desktop_entry_command(std::string_view text)
{
    bool in_main_group = false;
    std::optional<std::string> exec;
    bool application = false;
    bool disabled = false;
    size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        auto line = trim_view(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            // Other groups, such as desktop actions, may have an Exec of their own; their keys
            // must not replace the main one.
            in_main_group = line == "[Desktop Entry]";
            continue;
        }
        auto equals = line.find('=');
        if (!in_main_group || equals == std::string_view::npos)
            continue;
        auto key = trim_view(line.substr(0, equals));
        // Only the first equals sign splits the line, so a command may contain more. Trimming
        // comes before unescaping, which keeps a blank written as \s at either edge.
        auto value = unescape_value(trim_view(line.substr(equals + 1)));
        if (key == "Exec")
            exec = value;
        else if (key == "Type")
            application = value == "Application";
        else if (key == "Hidden" && value == "true")
            disabled = true;
        else if (key == "X-GNOME-Autostart-enabled" && value == "false")
            disabled = true;
    }
    // A repeated Exec or Type takes its last value, whereas a disabling key cannot be undone by a
    // later line.
    if (!exec || !application || disabled)
        return std::nullopt;
    return exec;
}

// A missing, disabled or unusable entry reads as plain "not enabled"; only a failed read of the
// file fills `error`.
AutostartStatus read_autostart_command()
{
    auto path = autostart_entry_path();
    if (!path)
        return {};
    auto text = read_file_if_exists(*path);
    if (!text) {
        // The system's text after the file's name.
        auto message = text.error().message;
        // This must match the wording of read_file_if_exists; if it differs, the message is simply
        // kept whole.
        auto prefix = "Failed to read " + path->string() + ": ";
        if (message.starts_with(prefix))
            message.erase(0, prefix.size());
        return AutostartStatus { false, std::nullopt, "RegQueryValueExW data failed: " + message };
    }
    if (!*text)
        return {};
    auto command = desktop_entry_command(**text);
    if (!command)
        return {};
    return AutostartStatus { true, std::move(command), std::nullopt };
}

Result<AutostartStatus> set_autostart_enabled(bool enabled)
{
    auto path = QF_TRY(autostart_entry_path());
    if (enabled) {
        auto running = QF_TRY(current_executable());
        char const* path_env = std::getenv("PATH");
        // getenv answers null when PATH is unset, and a string_view must not be built from a null
        // pointer.
        std::string_view search_path = path_env ? path_env : "";
        auto program = find_desktop_program(running, search_path);
        if (!program)
            return Error { "Failed to resolve current exe: no desktop program " + std::string(DESKTOP_PROGRAM)
                + " beside " + path_to_utf8(running) + " or installed on PATH" };
        // A good entry stays: one that starts the same program, or a copy ranked at least as high.
        auto current = read_autostart_command();
        // Equal ranks keep the entry as well. An entry for an installed copy (2) survives a call
        // from a build folder (1), while one whose program is gone (0) is rewritten.
        if (current.enabled && current.command
            && rank(autostart_program_of(*current.command, search_path)) >= rank(program))
            return current;
        auto text = QF_TRY(autostart_entry_text(program->path));
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec)
            return Error { os_error_text(ec.value()) };
        auto written = write_file_atomic(path, text);
        if (!written) {
            auto message = written.error().message;
            auto prefix = "Failed to write " + path.string() + ": ";
            if (message.starts_with(prefix))
                message.erase(0, prefix.size());
            return Error { "RegSetValueExW failed: " + message };
        }
    } else if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) {
        // An entry or folder that does not exist counts as removed, so disabling twice succeeds.
        return Error { "RegDeleteValueW failed: " + os_error_text(errno) };
    }
    return read_autostart_command();
}

} // namespace qf::app
