#pragma once

// Transcription: the speech-to-text settings, the conversion of captured samples to a 16 kHz 16-bit mono
// WAV file, the multipart body of an OpenAI-compatible "/audio/transcriptions" request, and the body of a
// transcription thread, which reports its outcome as events and always ends with state "idle".

#include "voice/records.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

namespace qf::platform {
class HttpClient;
}

namespace qf::voice {

struct SttConfig {
    std::string base_url; // without surrounding white space and trailing "/"
    std::string model;
    std::string api_key;
};

// Reads one setting as a string ("" when unset); the settings store in the program.
using ReadSetting = std::function<std::string(std::string const& key)>;

// "not-configured" when any of the three is empty once prepared; an empty base URL answers before the
// other two are read.
std::variant<SttConfig, VoiceError> read_stt_settings(ReadSetting const& read);

// Clamp to [-1, 1], × 32767 in single precision, truncate; NaN gives 0. Other rates than 16000 Hz are
// interpolated linearly without a filter.
std::vector<std::int16_t> resample_to_16k(std::span<float const> samples, std::uint32_t sample_rate);
// A 44-byte PCM header (mono, 16000 Hz, 16 bits) and the samples, little-endian.
std::string encode_wav(std::span<std::int16_t const> samples);

inline constexpr char const* MULTIPART_BOUNDARY = "qfd-voice-boundary-7f3a1c9d";
std::string build_transcription_body(std::string const& model, std::string const& wav);

struct TranscriptionJob {
    std::vector<float> samples;
    VoiceSource source;
    std::chrono::steady_clock::time_point started_at;
    std::uint32_t sample_rate { 0 };
};

struct TranscriptionContext {
    platform::HttpClient const& http;
    ReadSetting read_setting;
    EmitEvent emit;
    std::chrono::milliseconds timeout { std::chrono::seconds(30) }; // the whole exchange
    std::uint64_t max_reply_bytes { 1024 * 1024 };
};

// What a finished request gives: the recognised text as received, or an error.
std::variant<std::string, VoiceError> request_transcription(TranscriptionContext const& context,
    SttConfig const& config, std::string const& wav, std::stop_token stop);

// The body of a transcription thread. The samples, the WAV file and the body stay in memory and are dropped
// when it ends; the key travels only in the Authorization header and never reaches a message.
void transcribe(TranscriptionContext const& context, TranscriptionJob job, std::stop_token stop = {});

} // namespace qf::voice
