#pragma once

// The "Add to QFD favorites" entry in the context menus of the desktop's file managers. Three
// integration files in the user's data folder ($XDG_DATA_HOME, ~/.local/share by default) each run
// `quenfold --qfd-add-favorite PATH` for the chosen item:
// - an executable script in the scripts folder of the GNOME file manager ("nautilus/scripts"),
// - a KDE service-menu desktop entry ("kio/servicemenus"),
// - a Cinnamon file-manager action ("nemo/actions").
// Nothing is installed unless the user switches it on; the status is read from the files.

#include "common/result.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qf::favorites {

struct ShellVerbStatus {
    bool registered { false };
    std::string note;
};

struct IntegrationFile {
    std::filesystem::path path;
    std::string content;
    unsigned mode { 0644 };
};

inline constexpr char const* FAVORITES_VERB_LABEL = "Add to QFD favorites";

// The three files for an executable, below a data folder. Fails for an executable path that no
// integration file could carry safely (a line break, or text that is not UTF-8).
Result<std::vector<IntegrationFile>> integration_files(
    std::filesystem::path const& data_home, std::filesystem::path const& executable);

// One argument for a desktop-entry Exec line: double-quoted with `"`, `` ` ``, `$` and `\` escaped,
// then escaped again as a key-file string ("\" doubled, "%" doubled).
std::string desktop_exec_quote(std::string_view argument);
// One word for a POSIX shell: single-quoted.
std::string shell_quote(std::string_view argument);

// The desktop program that the integration files start: "quenfold" beside the running executable.
Result<std::filesystem::path> favorites_verb_executable();

// Registered when any of the three files is in place and calls the hand-off switch.
ShellVerbStatus favorites_shell_verb_status();
Result<ShellVerbStatus> set_favorites_shell_verb(bool enabled);

} // namespace qf::favorites
