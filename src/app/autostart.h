#pragma once

// Start at log-on through the XDG autostart entry "com.quenfold.app.desktop" in the user's autostart folder
// ($XDG_CONFIG_HOME/autostart), whose Exec line starts the running executable with `--qfd-autostart`.

#include "common/json.h"
#include "common/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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

// The entry's text starting that executable (Exec quoted and escaped as desktop entries require).
Result<std::string> autostart_entry_text(std::filesystem::path const& executable);

// The Exec command line of a desktop entry's main group, when it is an active application entry.
std::optional<std::string> desktop_entry_command(std::string_view text);

AutostartStatus read_autostart_command();

// Writes (enabled) or removes the entry, then answers the status read back.
Result<AutostartStatus> set_autostart_enabled(bool enabled);

} // namespace qf::app
