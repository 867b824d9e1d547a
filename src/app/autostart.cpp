#include "app/autostart.h"

#include "common/app_paths.h"
#include "common/file_io.h"
#include "common/json_full.h"
#include "common/text.h"
#include "ipc/answers.h"

#include <cerrno>
#include <climits>
#include <unistd.h>

namespace qf::app {

namespace {

constexpr char const* ENTRY_NAME = "com.quenfold.app.desktop";
constexpr char const* SWITCH = "--qfd-autostart";

Result<std::filesystem::path> current_executable()
{
    std::string buffer(PATH_MAX, '\0');
    auto n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0)
        return Error { "Failed to resolve current exe: " + os_error_text(errno) };
    buffer.resize(static_cast<size_t>(n));
    return std::filesystem::path(buffer);
}

// The value of a desktop entry key of type string: \s \n \t \r and \\ stand for their characters.
std::string unescape_value(std::string_view value)
{
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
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
            out += '\\';
            out += next;
        }
    }
    return out;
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
        + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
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
            in_main_group = line == "[Desktop Entry]";
            continue;
        }
        auto equals = line.find('=');
        if (!in_main_group || equals == std::string_view::npos)
            continue;
        auto key = trim_view(line.substr(0, equals));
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
    if (!exec || !application || disabled)
        return std::nullopt;
    return exec;
}

AutostartStatus read_autostart_command()
{
    auto path = autostart_entry_path();
    if (!path)
        return {};
    auto text = read_file_if_exists(*path);
    if (!text) {
        // The system's text after the file's name.
        auto message = text.error().message;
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
        auto executable = QF_TRY(current_executable());
        auto text = QF_TRY(autostart_entry_text(executable));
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
        return Error { "RegDeleteValueW failed: " + os_error_text(errno) };
    }
    return read_autostart_command();
}

} // namespace qf::app
