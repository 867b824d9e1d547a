#pragma once

// Start at log-on through the XDG autostart entry "com.quenfold.app.desktop" in the user's autostart folder
// ($XDG_CONFIG_HOME/autostart), whose Exec line starts the desktop program `quenfold` with `--qfd-autostart`,
// whichever of our programs writes it: the headless driver and the bridge never start at log-on.

#include "common/json.h"
#include "common/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qf::app {

struct AutostartStatus {
    bool enabled { false };
    std::optional<std::string> command; // the entry's command line, when enabled
    std::optional<std::string> error; // a read failure other than a missing entry
};

// {"enabled":..,"command":..|null,"error":..|null}
Json autostart_status_to_json(AutostartStatus const& status);

// The autostart entry's path.
Result<std::filesystem::path> autostart_entry_path();

// The command line the entry holds: "\"{exe}\" --qfd-autostart".
std::string autostart_command_line(std::filesystem::path const& executable);

// A copy of the desktop program, ranked for the autostart entry: an installed one (its prefix holds the
// desktop entry, as `cmake --install` and the package lay it out) above one in a build folder.
struct DesktopProgram {
    std::filesystem::path path;
    bool installed { false };
};

// The desktop program an entry written by `running` starts: the installed `quenfold` beside it when it is
// installed itself, else the first installed `quenfold` on `search_path` (PATH's form), else the `quenfold`
// beside it. nullopt when there is none.
std::optional<DesktopProgram> find_desktop_program(
    std::filesystem::path const& running, std::string_view search_path);

// What an Exec command line starts, when it is the desktop program with `--qfd-autostart`; a bare program
// name is looked up on `search_path`.
std::optional<DesktopProgram> autostart_program_of(std::string_view command, std::string_view search_path);

// The arguments of a desktop entry's Exec value (string escapes already undone): blank-separated, double
// quotes with \", \`, \$ and \\ inside, "%%" for "%"; nullopt when the quoting is broken.
std::optional<std::vector<std::string>> desktop_exec_arguments(std::string_view exec);

// The entry's text starting that executable (Exec quoted and escaped as desktop entries require).
Result<std::string> autostart_entry_text(std::filesystem::path const& executable);

// The Exec command line of a desktop entry's main group, when it is an active application entry.
std::optional<std::string> desktop_entry_command(std::string_view text);

AutostartStatus read_autostart_command();

// Writes (enabled) or removes the entry, then answers the status read back. An entry that already starts
// a desktop program ranked at least as high as the one this process would name, or the very same one, is
// left as it is: a re-sync from a build folder never replaces an installed program.
Result<AutostartStatus> set_autostart_enabled(bool enabled);

} // namespace qf::app
