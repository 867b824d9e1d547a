#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::platform {
class HostServices;
class PathRules;
} // namespace qf::platform

namespace qf::file_ops {

// The host's parts the commands use; both outlive the table.
struct FileOpsHost {
    platform::PathRules const& rules; // the spelling of the paths answered
    platform::HostServices const& services; // the trash and the shell clipboard
};

void register_commands(ipc::CommandTable& table, FileOpsHost host);

} // namespace qf::file_ops
