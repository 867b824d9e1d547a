#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::platform {
class HostServices;
}

namespace qf::file_ops {

// The trash and clipboard commands use the host's `services`, which outlive the table.
void register_commands(ipc::CommandTable& table, platform::HostServices const& services);
// Makes the host adapter hand out the trash and clipboard of this host.
void install_host_adapters();

} // namespace qf::file_ops
