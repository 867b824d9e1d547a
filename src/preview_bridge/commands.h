#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::preview_bridge {

class PreviewBridge;

// preview_load and the preview bridge commands, over the `bridge` (which outlives the table).
void register_commands(ipc::CommandTable& table, PreviewBridge& bridge);

} // namespace qf::preview_bridge
