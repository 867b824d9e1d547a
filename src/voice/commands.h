#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::platform {
class HostInfo;
}

namespace qf::voice {

// voice_start, voice_selftest, voice_stop and voice_cancel (asynchronous; a failure rejects with the
// {code, message, status} record). The host's `info` outlives the table.
void register_commands(ipc::CommandTable& table, platform::HostInfo const& info);

} // namespace qf::voice
