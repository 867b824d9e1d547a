#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::platform {
class Programs;
}

namespace qf::ai {

// Project editors are found and started through the host's `programs`, which outlive the table.
void register_commands(ipc::CommandTable& table, platform::Programs const& programs);

} // namespace qf::ai
