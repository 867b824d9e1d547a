/*
 * Builds the JSON that voice dictation hands out: the error object a command answers with and the
 * payloads of the three events.
 */
#include "voice/records.h"

#include "common/json_full.h"

namespace qf::voice {

VoiceError voice_busy_error() { return VoiceError { "busy", message::BUSY, 0 }; }

Json voice_error_to_json(VoiceError const& error)
{
    Json out = Json::object();
    out["code"] = error.code;
    out["message"] = error.message;
    out["status"] = error.status;
    return out;
}

// Both arms are Json, so the result is either the error object or an explicit null.
Json write_voice_error(std::optional<VoiceError> const& error)
{
    return error ? voice_error_to_json(*error) : Json(nullptr);
}

Json state_payload(std::string const& state, VoiceSource const& source)
{
    Json out = Json::object();
    out["state"] = state;
    out["source"] = source;
    return out;
}

Json transcript_payload(std::string const& text, VoiceSource const& source, std::uint64_t elapsed_ms)
{
    Json out = Json::object();
    out["text"] = text;
    out["source"] = source;
    out["elapsedMs"] = elapsed_ms;
    return out;
}

// Unlike `voice_error_to_json` this names the source and has no status, so an HTTP status does not
// reach event listeners through it.
Json error_payload(std::string const& code, VoiceSource const& source, std::string const& message)
{
    Json out = Json::object();
    out["code"] = code;
    out["message"] = message;
    out["source"] = source;
    return out;
}

} // namespace qf::voice
