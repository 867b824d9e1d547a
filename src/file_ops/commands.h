#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::file_ops {

void register_commands(ipc::CommandTable& table);
// Makes the host adapter hand out the trash and clipboard of this host.
void install_host_adapters();

} // namespace qf::file_ops
