#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::voice {

// voice_start, voice_selftest, voice_stop and voice_cancel (asynchronous; a failure rejects with the
// {code, message, status} record).
void register_commands(ipc::CommandTable& table);

} // namespace qf::voice
