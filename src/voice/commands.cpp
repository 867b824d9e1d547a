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

Answer answer(std::optional<VoiceError> const& error)
{
    if (error)
        return ipc::json_error(voice_error_to_json(*error));
    return Json(nullptr);
}

} // namespace

void register_commands(ipc::CommandTable& table)
{
    table.add_async("voice_start", [](Args const&, CallContext const&) -> Answer {
        return answer(voice_recorder().start(SOURCE_PALETTE));
    });
    table.add_async("voice_selftest", [](Args const&, CallContext const&) -> Answer {
        return answer(voice_recorder().start(SOURCE_SELFTEST));
    });
    table.add_async("voice_stop",
        [](Args const&, CallContext const&) -> Answer { return answer(voice_recorder().stop(false)); });
    table.add_async("voice_cancel",
        [](Args const&, CallContext const&) -> Answer { return answer(voice_recorder().stop(true)); });
}

} // namespace qf::voice
