#pragma once

// Opening a terminal on a file's folder or a folder, with a named terminal or the first one that starts.

#include "platform/terminals.h"

#include <optional>
#include <string>
#include <vector>

namespace qf::open_with {

struct TerminalLaunchResult {
    bool success { false };
    std::optional<std::string> error;
    std::optional<std::string> launcher;
};

std::vector<platform::TerminalApp> terminal_list_apps();
TerminalLaunchResult open_in_terminal(
    std::string const& path, std::optional<std::string> const& terminal_id, bool elevated);

} // namespace qf::open_with
