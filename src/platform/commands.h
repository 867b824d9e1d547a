#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::platform {

class HostInfo;

// platform_capabilities, platform_home_dir, answered from the host `info`, which outlives the table.
void register_commands(ipc::CommandTable& table, HostInfo const& info);

} // namespace qf::platform
