/*
 * Connects four IPC commands to the voice recorder. Each handler looks the recorder up when it is
 * called, runs one start or stop on it and passes the optional error to answer, which shapes the
 * reply. The handlers ignore their arguments, so what sets them apart is the source given to start
 * or the flag given to stop.
 */
#include "voice/commands.h"

#include "common/json_full.h"
#include "ipc/answer_text.h"
#include "ipc/command_table.h"
#include "voice/host.h"

namespace qf::voice {

namespace {

using ipc::Answer;
using ipc::Args;
using ipc::CallContext;

// An empty optional means success and becomes JSON null.
Answer answer(std::optional<VoiceError> const& error)
{
    if (error)
        return ipc::json_error(voice_error_to_json(*error));
    return Json(nullptr);
}

} // namespace

void register_commands(
    ipc::CommandTable& table, platform::HostInfo const& info, platform::HttpClient const& http)
{
    table.add_async("voice_start", [&info, &http](Args const&, CallContext const&) -> Answer {
        return answer(voice_recorder(info, http).start(SOURCE_PALETTE));
    });
    table.add_async("voice_selftest", [&info, &http](Args const&, CallContext const&) -> Answer {
        return answer(voice_recorder(info, http).start(SOURCE_SELFTEST));
    });
    table.add_async("voice_stop", [&info, &http](Args const&, CallContext const&) -> Answer {
        return answer(voice_recorder(info, http).stop(false));
    });
    table.add_async("voice_cancel", [&info, &http](Args const&, CallContext const&) -> Answer {
        return answer(voice_recorder(info, http).stop(true));
    });
}

} // namespace qf::voice
