#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::platform {

// platform_capabilities, platform_home_dir.
void register_commands(ipc::CommandTable& table);

} // namespace qf::platform
