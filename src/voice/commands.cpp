#include "voice/commands.h"

#include "common/json_full.h"
#include "ipc/answer_text.h"
#include "ipc/command_table.h"
#include "voice/recorder.h"

namespace qf::voice {

namespace {

using ipc::Answer;
using ipc::Args;
using ipc::CallContext;

Answer answer(std::optional<VoiceError> const& error)
{
    if (error)
        return ipc::json_error(voice_error_to_json(*error));
    return Json(nullptr);
}

} // namespace

void register_commands(ipc::CommandTable& table, VoiceRecorder& recorder)
{
    table.add_async("voice_start", [&recorder](Args const&, CallContext const&) -> Answer {
        return answer(recorder.start(SOURCE_PALETTE));
    });
    table.add_async("voice_selftest", [&recorder](Args const&, CallContext const&) -> Answer {
        return answer(recorder.start(SOURCE_SELFTEST));
    });
    table.add_async("voice_stop",
        [&recorder](Args const&, CallContext const&) -> Answer { return answer(recorder.stop(false)); });
    table.add_async("voice_cancel",
        [&recorder](Args const&, CallContext const&) -> Answer { return answer(recorder.stop(true)); });
}

} // namespace qf::voice
