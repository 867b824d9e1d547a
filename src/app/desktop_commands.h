#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::app {

// app_quit, qfd_startup_should_reveal and qfd_reveal_main_window.
void register_desktop_commands(ipc::CommandTable& table);

} // namespace qf::app
