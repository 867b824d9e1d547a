#pragma once

// Opening a terminal on a file's folder or a folder, with a named terminal or the first one that starts.

#include "platform/terminals.h"

#include <optional>
#include <string>
#include <vector>

namespace qf::platform {
class Programs;
}

namespace qf::open_with {

struct TerminalLaunchResult {
    bool success { false };
    std::optional<std::string> error;
    std::optional<std::string> launcher;
};

std::vector<platform::TerminalApp> terminal_list_apps(platform::Programs const& programs);
// The terminals are detected and started through the host's `programs`.
TerminalLaunchResult open_in_terminal(platform::Programs const& programs, std::string const& path,
    std::optional<std::string> const& terminal_id, bool elevated);

} // namespace qf::open_with
