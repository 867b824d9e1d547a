#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::voice {

class VoiceRecorder;

// voice_start, voice_selftest, voice_stop and voice_cancel (asynchronous; a failure rejects with the
// {code, message, status} record), on the `recorder`, which outlives the table.
void register_commands(ipc::CommandTable& table, VoiceRecorder& recorder);

} // namespace qf::voice
