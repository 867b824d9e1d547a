#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::app {

// app_quit, qfd_startup_should_reveal, qfd_take_open_folders and qfd_reveal_main_window.
void register_desktop_commands(ipc::CommandTable& table);

} // namespace qf::app
