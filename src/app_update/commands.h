#pragma once

#include <functional>
#include <string>

namespace qf::ipc {
class CommandTable;
}

namespace qf::platform {
class HttpClient;
class Programs;
} // namespace qf::platform

namespace qf::app_update {

// What the update commands need of the program around them. A missing function does nothing (headless
// drivers have no tray and no event loop to end).
struct ShellHooks {
    std::string product_version; // the running program's version
    std::function<void(std::string const&)> set_tray_update_label; // relabels the tray's update item
    std::function<void()> request_exit; // ends the program (from any thread)
};

// The feeds and packages come over `http`; the install command stops the running sidecars through the
// host's `programs` (both outlive the table).
void register_commands(ipc::CommandTable& table, platform::Programs const& programs,
    platform::HttpClient const& http, ShellHooks shell);

} // namespace qf::app_update
