#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::platform {
class HostInfo;
class HostServices;
} // namespace qf::platform

namespace qf::preview_bridge {

// preview_load and the preview bridge commands, over the host's facts and services (they outlive the table).
void register_commands(
    ipc::CommandTable& table, platform::HostInfo const& info, platform::HostServices const& services);

} // namespace qf::preview_bridge
