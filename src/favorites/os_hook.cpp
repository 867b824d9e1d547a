/*
 * Builds, installs, detects and removes the context-menu files that start the program with the
 * hand-off switch. One path list serves installing, status and removal, and no separate setting is
 * kept: the files on disk are the state. The program path passes through a different quoting for
 * the shell script than for the two desktop-style files. Switching on or off ends by reading the
 * status back from disk.
 */
#include "favorites/os_hook.h"

#include "common/app_paths.h"
#include "common/file_io.h"
#include "common/text.h"

namespace qf::favorites {

namespace fs = std::filesystem;

namespace {

// Also the mark by which the status recognizes an installed file. After a change of this text,
// files written earlier would no longer count as registered.
constexpr char const* HANDOFF_SWITCH = "--qfd-add-favorite";

// The file managers look in the data folder shared by all programs, which is the parent of this
// program's own folder.
Result<fs::path> data_home()
{
    auto app_data = QF_TRY(resolve_app_data_dir());
    return app_data.parent_path();
}

// integration_files pairs contents with these paths by index, so the order must stay script,
// service menu, action.
std::vector<fs::path> integration_paths(fs::path const& data)
{
    return {
        data / "nautilus" / "scripts" / FAVORITES_VERB_LABEL,
        data / "kio" / "servicemenus" / "com.quenfold.app.add-favorite.desktop",
        data / "nemo" / "actions" / "com.quenfold.app.add-favorite.nemo_action",
    };
}

} // namespace

// Two passes, undone in reverse by the reader: first the key-file escapes, then the Exec quoting.
// For a$b the first pass gives "a\$b" and the second "a\\$b"; a single backslash ends up as four.
// Percent signs are doubled because a single one starts a field code such as %f.
std::string desktop_exec_quote(std::string_view argument)
{
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string out;
    for (char c : quoted) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '%')
            out += "%%";
        else
            out += c;
    }
    return out;
}

// Nothing is special inside single quotes except the quote itself, so each one closes the string,
// adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty argument gives '',
// still one word.
std::string shell_quote(std::string_view argument)
{
    std::string out = "'";
    for (char c : argument) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

Result<std::vector<IntegrationFile>> integration_files(fs::path const& data, fs::path const& executable)
{
    auto exe = path_to_utf8(executable);
    // A line break would end the Exec line early and turn the rest of the path into a line of its
    // own, so such a path is refused before any content is built.
    if (exe.find_first_of("\n\r") != std::string::npos || !is_valid_utf8(exe))
        return Error { "Failed to resolve exe: the program path cannot be written into a desktop entry: "
            + exe };
    auto paths = integration_paths(data);
    // The script starts the program once for each selected item. A relative name is completed with
    // the working directory: notes.txt in /srv/docs becomes /srv/docs/notes.txt. The quotes around
    // $target keep a path with spaces in one argument.
    std::string script
        = "#!/bin/sh\n"
          "# Adds the selected items to the Quenfold favorites. Written by Quenfold; switching the\n"
          "# favorites verb off in its settings removes this file.\n"
          "for item in \"$@\"; do\n"
          "    case \"$item\" in\n"
          "        /*) target=$item ;;\n"
          "        *) target=$PWD/$item ;;\n"
          "    esac\n"
          "    "
        + shell_quote(exe) + " " + HANDOFF_SWITCH
        + " \"$target\"\n"
          "done\n";
    auto exec = desktop_exec_quote(exe) + " " + HANDOFF_SWITCH;
    // %f stands for a single file, which fits the one PATH that the switch takes.
    std::string service_menu = "[Desktop Entry]\n"
                               "Type=Service\n"
                               "MimeType=all/all;\n"
                               "Actions=quenfoldAddFavorite;\n"
                               "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
                               "\n"
                               "[Desktop Action quenfoldAddFavorite]\n"
                               "Name="
        + std::string(FAVORITES_VERB_LABEL) + "\nExec=" + exec + " %f\n";
    // Selection=s offers the action for a single selected item, so %F expands to one path here.
    std::string action = "[Nemo Action]\n"
                         "Name="
        + std::string(FAVORITES_VERB_LABEL) + "\nExec=" + exec
        + " %F\n"
          "Selection=s\n"
          "Extensions=any;\n";
    return std::vector<IntegrationFile> {
        { paths[0], std::move(script), 0755 },
        // Service menus in the user's folder run only when they are executable.
        { paths[1], std::move(service_menu), 0755 },
        { paths[2], std::move(action), 0644 },
    };
}

Result<fs::path> favorites_verb_executable()
{
    std::error_code ec;
    auto self = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return Error { "Failed to resolve exe: " + os_error_text(ec.value()) };
    // Only the folder of the running file is used; its own name is replaced, so another executable
    // in the same folder leads to the same program.
    return self.parent_path() / "quenfold";
}

ShellVerbStatus favorites_shell_verb_status()
{
    bool registered = false;
    if (auto data = data_home()) {
        for (auto const& path : integration_paths(*data)) {
            auto content = read_file_if_exists(path);
            // A missing or unreadable file counts as not registered, and so does a file at the
            // same path that does not contain the switch.
            if (content && *content && (*content)->find(HANDOFF_SWITCH) != std::string::npos)
                registered = true;
        }
    }
    return ShellVerbStatus { registered,
        registered ? "HKCU shell verb registered for files (*) and folders (Directory)."
                   : "Shell verb not registered. Call favorites_os_hook_set_enabled(true)." };
}

Result<ShellVerbStatus> set_favorites_shell_verb(bool enabled)
{
    auto data = QF_TRY(data_home());
    if (enabled) {
        auto exe = QF_TRY(favorites_verb_executable());
        // All contents are built before the first write, so a program path that is refused leaves
        // the disk unchanged.
        for (auto const& file : QF_TRY(integration_files(data, exe))) {
            std::error_code ec;
            fs::create_directories(file.path.parent_path(), ec);
            if (ec)
                return Error { "Failed to create " + file.path.parent_path().string() + ": "
                    + os_error_text(ec.value()) };
            QF_TRY_VOID(write_file_atomic(file.path, file.content, file.mode));
        }
    } else {
        for (auto const& path : integration_paths(data)) {
            std::error_code ec;
            // Removing a file that is not there is no error, so switching off twice succeeds.
            if (!fs::remove(path, ec) && ec && ec != std::errc::no_such_file_or_directory)
                return Error { "Failed to remove " + path.string() + ": " + os_error_text(ec.value()) };
        }
    }
    return favorites_shell_verb_status();
}

} // namespace qf::favorites
