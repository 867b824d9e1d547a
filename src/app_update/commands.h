#pragma once

#include <functional>
#include <string>

namespace qf::ipc {
class CommandTable;
}

namespace qf::platform {
class Programs;
}

namespace qf::app_update {

// The install command stops the running sidecars through the host's `programs` (they outlive the table).
void register_commands(ipc::CommandTable& table, platform::Programs const& programs);

// What the update commands need of the program around them, given once before the first command runs.
// A missing function does nothing (headless drivers have no tray and no event loop to end).
struct ShellHooks {
    std::string product_version; // the running program's version
    std::function<void(std::string const&)> set_tray_update_label; // relabels the tray's update item
    std::function<void()> request_exit; // ends the program (from any thread)
};
void install_shell_hooks(ShellHooks hooks);

} // namespace qf::app_update
