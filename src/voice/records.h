#pragma once

// The records every part of voice dictation shares: who asked for a recording, the error record with every
// code and message of dictation, and the three events with their payloads.

#include "common/json.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qf::voice {

// "palette" (voice_start) or "selftest" (voice_selftest).
using VoiceSource = std::string;

inline constexpr char const* SOURCE_PALETTE = "palette";
inline constexpr char const* SOURCE_SELFTEST = "selftest";

struct VoiceError {
    std::string code;
    std::string message;
    std::uint16_t status { 0 }; // the HTTP status of a transcription failure that has one, else 0
};

// The messages of dictation, as callers and the front end's logs see them.
namespace message {
inline constexpr char const* BUSY = "a voice recording is already active";
inline constexpr char const* NO_DEVICE = "no microphone input device available";
inline constexpr char const* CONSENT_SYSTEM = "microphone access is disabled system-wide (Windows Settings → "
                                              "Privacy & security → Microphone)";
inline constexpr char const* CONSENT_DESKTOP_APPS
    = "desktop apps are not allowed to access the microphone (Windows Settings → Privacy & security → "
      "Microphone → Let desktop apps access your microphone)";
inline constexpr char const* NOT_CONFIGURED = "stt base URL / model / API key must be configured first";
inline constexpr char const* TOO_SHORT = "recording too short";
inline constexpr char const* STOP_NO_SAMPLES
    = "capture produced no audio samples (blocked access or dead device)";
inline constexpr char const* WATCHDOG_NO_SAMPLES
    = "microphone produced no audio samples (blocked access or dead device)";
inline constexpr char const* NO_SPEECH = "transcription returned no speech content";
inline constexpr char const* UNAUTHORIZED = "transcription service rejected the API key";
inline constexpr char const* CAPTURE_JOIN_FAILED = "capture join failed";
inline constexpr char const* MISSING_TEXT = "transcription response missing text field";
} // namespace message

VoiceError voice_busy_error();

// The error answer of a command: {"code","message","status"} in that order.
Json voice_error_to_json(VoiceError const& error);
// Null for nothing, else the error object.
Json write_voice_error(std::optional<VoiceError> const& error);

inline constexpr char const* STATE_EVENT = "voice://state";
inline constexpr char const* TRANSCRIPT_EVENT = "voice://transcript";
inline constexpr char const* ERROR_EVENT = "voice://error";

inline constexpr char const* STATE_RECORDING = "recording";
inline constexpr char const* STATE_TRANSCRIBING = "transcribing";
inline constexpr char const* STATE_IDLE = "idle";

Json state_payload(std::string const& state, VoiceSource const& source);
Json transcript_payload(std::string const& text, VoiceSource const& source, std::uint64_t elapsed_ms);
Json error_payload(std::string const& code, VoiceSource const& source, std::string const& message);

// Where voice events go: the process's event sink in the program, a recorder in tests. Called from command
// tasks, timer threads and transcription threads; a failed delivery is the sink's business and changes
// nothing here.
using EmitEvent = std::function<void(std::string const& name, Json const& payload)>;

} // namespace qf::voice
