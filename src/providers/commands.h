#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::providers {

// The eight provider commands (all asynchronous, their work on the blocking pool) and the settings hook
// of the gateway address.
void register_commands(ipc::CommandTable& table);

// The set-up step: the gateway address override from the saved setting.
void apply_gateway_url_setting();

} // namespace qf::providers
