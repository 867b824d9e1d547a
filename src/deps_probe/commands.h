#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::deps_probe {

struct ProbeHost;

// The checklist command probes the host through `host` (its parts outlive the table).
void register_commands(ipc::CommandTable& table, ProbeHost host);

} // namespace qf::deps_probe
