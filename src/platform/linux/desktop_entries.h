#pragma once

// Desktop entries (.desktop files) in the XDG data folders: where installed programs announce themselves.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qf::platform::linux_host {

// $XDG_DATA_HOME (default ~/.local/share), then $XDG_DATA_DIRS (default /usr/local/share:/usr/share).
std::vector<std::filesystem::path> xdg_data_dirs();

struct DesktopEntry {
    std::string name;
    std::string exec;
    std::string try_exec;
    bool hidden { false };
};

// The [Desktop Entry] group of a desktop file's text.
DesktopEntry parse_desktop_entry(std::string_view text);

// The words of an Exec value with quoting removed (field codes such as "%F" are kept as words).
std::vector<std::string> split_exec(std::string_view exec);

// The program a desktop entry with this id starts, when the entry exists, is not hidden and the program is
// installed. A flatpak entry gives the launcher flatpak exports for the application; other entries that
// only start a runner ("snap", "env") are not taken.
std::optional<std::filesystem::path> desktop_entry_program(std::string_view desktop_id);

} // namespace qf::platform::linux_host
