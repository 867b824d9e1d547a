#pragma once

#include "common/result.h"
#include "work_groups/model.h"

#include <optional>

namespace qf::ipc {
class Args;
class CommandTable;
} // namespace qf::ipc

namespace qf::platform {
class PathRules;
}

namespace qf::work_groups {

// Member folders and tabs are compared by the host's path `rules`, which outlive the table.
void register_commands(ipc::CommandTable& table, platform::PathRules const& rules);

// The optional `liveOpenState` argument that many commands take.
Result<std::optional<OpenState>> parse_live_open_state(ipc::Args const& args);

} // namespace qf::work_groups
