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

void register_commands(ipc::CommandTable& table, platform::HostInfo const& info)
{
    table.add_async("voice_start", [&info](Args const&, CallContext const&) -> Answer {
        return answer(voice_recorder(info).start(SOURCE_PALETTE));
    });
    table.add_async("voice_selftest", [&info](Args const&, CallContext const&) -> Answer {
        return answer(voice_recorder(info).start(SOURCE_SELFTEST));
    });
    table.add_async("voice_stop", [&info](Args const&, CallContext const&) -> Answer {
        return answer(voice_recorder(info).stop(false));
    });
    table.add_async("voice_cancel", [&info](Args const&, CallContext const&) -> Answer {
        return answer(voice_recorder(info).stop(true));
    });
}

} // namespace qf::voice
