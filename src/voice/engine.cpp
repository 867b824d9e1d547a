/*
 * Turns one recording into text and reports the result as events. transcribe drives the path:
 * samples are resampled and packed as a WAV file, the settings are read, request_transcription
 * posts the file, and the outcome becomes one error or transcript event followed by the idle
 * state. Failures travel as VoiceError values inside variants, so each step hands on either its
 * result or the error to report. The remaining functions keep no state between calls.
 */
#include "voice/engine.h"

#include "common/json_full.h"
#include "common/text.h"
#include "platform/http_client.h"

#include <cmath>

namespace qf::voice {

namespace {

// Truncation goes toward zero: 0.5 gives 16383.5 and so 16383, and -1 gives -32767, so -32768 is
// never produced.
std::int16_t to_pcm16(float v)
{
    // This has to come before the clamp, which lets NaN through, and converting NaN to an integer
    // is undefined.
    if (std::isnan(v))
        return 0;
    v = std::clamp(v, -1.0f, 1.0f);
    return static_cast<std::int16_t>(v * 32767.0f);
}

void put16(std::string& out, std::uint16_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& out, std::uint32_t v)
{
    // Shifting writes the lowest byte first whatever the host's byte order: 0x00007D00 goes out as
    // 00 7D 00 00.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

VoiceError not_configured() { return VoiceError { "not-configured", message::NOT_CONFIGURED, 0 }; }

// A header value may hold visible characters, spaces and tabs only.
bool valid_header_value(std::string_view value)
{
    // The unsigned type matters: as signed chars, bytes from 0x80 up would be negative, fall below
    // 0x20 and be refused. Carriage return and line feed are refused, which keeps the value on one
    // header line.
    for (unsigned char c : value)
        if ((c < 0x20 && c != '\t') || c == 0x7F)
            return false;
    return true;
}

VoiceError decode_failed(std::string const& why, long status)
{
    return VoiceError { "server", "transcription response decode failed: " + why,
        static_cast<std::uint16_t>(status) };
}

} // namespace

std::variant<SttConfig, VoiceError> read_stt_settings(ReadSetting const& read)
{
    SttConfig config;
    // Kept in a named variable because url is only a view into it.
    auto base = read("power.sttBaseUrl");
    std::string_view url = trim_unicode_space(base);
    while (!url.empty() && url.back() == '/')
        url.remove_suffix(1);
    if (url.empty())
        return not_configured();
    config.base_url = std::string(url);
    config.model = std::string(trim_unicode_space(read("power.sttModel")));
    config.api_key = std::string(trim_unicode_space(read("power.sttApiKey")));
    if (config.model.empty() || config.api_key.empty())
        return not_configured();
    return config;
}

// Output sample i lies at input position i * r, between two neighbours that are blended by the
// fraction. At 48000 Hz r is 3, so 10 input samples give 3 outputs, taken from positions 0, 3 and
// 6.
std::vector<std::int16_t> resample_to_16k(std::span<float const> s, std::uint32_t rate)
{
    std::size_t const n = s.size();
    if (rate == 16000) {
        std::vector<std::int16_t> out;
        out.reserve(n);
        for (float v : s)
            out.push_back(to_pcm16(v));
        return out;
    }
    double const r = static_cast<double>(rate) / 16000.0;
    double const length = std::floor(static_cast<double>(n) / r);
    std::size_t const m = length > 0 ? static_cast<std::size_t>(length) : 0;
    std::vector<std::int16_t> out;
    out.reserve(m);
    for (std::size_t i = 0; i < m; ++i) {
        double const pos = static_cast<double>(i) * r;
        auto const k = static_cast<std::size_t>(std::floor(pos));
        float const a = s[k];
        // The last input sample has no right neighbour and is held. At 8000 Hz r is 0.5, so 4
        // samples give 8 outputs, and the last one, at position 3.5, uses sample 3 for both ends.
        float const b = k + 1 < n ? s[k + 1] : a;
        auto const f = static_cast<float>(pos - static_cast<double>(k));
        float const v = (b - a) * f + a;
        out.push_back(to_pcm16(v));
    }
    return out;
}

// One second of sound, 16000 samples, gives 32000 data bytes, a RIFF size of 32036 and a string of
// 32044 bytes.
std::string encode_wav(std::span<std::int16_t const> samples)
{
    auto const data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::string out;
    out.reserve(44 + samples.size() * 2);
    out += "RIFF";
    // The RIFF size leaves out its own 8 bytes of tag and length, hence 36 rather than 44.
    put32(out, 36 + data_bytes);
    out += "WAVE";
    out += "fmt ";
    // The fields that follow are the chunk length, PCM encoding, one channel, the sample rate,
    // bytes per second (16000 * 2), bytes per frame and bits per sample.
    put32(out, 16);
    put16(out, 1);
    put16(out, 1);
    put32(out, 16000);
    put32(out, 32000);
    put16(out, 2);
    put16(out, 16);
    out += "data";
    put32(out, data_bytes);
    for (auto v : samples)
        put16(out, static_cast<std::uint16_t>(v));
    return out;
}

// The line break after each part's content belongs to the next delimiter and is not part of the
// model name or the audio. The boundary must be the one announced in the Content-Type header, and
// the closing delimiter carries two extra dashes.
std::string build_transcription_body(std::string const& model, std::string const& wav)
{
    std::string const b = MULTIPART_BOUNDARY;
    std::string out;
    out.reserve(wav.size() + model.size() + 256);
    out += "--" + b + "\r\n";
    out += "Content-Disposition: form-data; name=\"model\"\r\n\r\n";
    out += model;
    out += "\r\n";
    out += "--" + b + "\r\n";
    out += "Content-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n";
    out += "Content-Type: audio/wav\r\n\r\n";
    out += wav;
    out += "\r\n";
    out += "--" + b + "--\r\n";
    return out;
}

// The URL and the key are checked before a request is built, so a bad setting is reported without
// contacting the server. Errors raised before a status line arrives carry status 0.
std::variant<std::string, VoiceError> request_transcription(TranscriptionContext const& context,
    SttConfig const& config, std::string const& wav, std::stop_token stop)
{
    std::string const url = config.base_url + "/audio/transcriptions";
    // The address may carry a user and a password: neither is shown.
    auto network = [&url](std::string const& why) {
        return VoiceError { "network",
            "transcription request failed (" + redact_url(url) + "): " + redact_url_in(why, url), 0 };
    };
    if (!platform::parse_http_url(url))
        return network("the URL is not an absolute http or https URL");
    if (!valid_header_value(config.api_key))
        return network("the API key is not a valid header value");

    platform::HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers.push_back({ "Authorization", "Bearer " + config.api_key });
    request.headers.push_back(
        { "Content-Type", std::string("multipart/form-data; boundary=") + MULTIPART_BOUNDARY });
    request.body = build_transcription_body(config.model, wav);
    request.timeout = context.timeout;
    request.connect_timeout = context.timeout;
    request.max_body_bytes = context.max_reply_bytes;
    request.stop = stop;
    auto reply = context.http.perform(request);

    if (!reply.done()) {
        // The status line arrived but the body did not come whole: the reply cannot be decoded.
        bool const headers_read = reply.status > 0
            && (reply.outcome == platform::HttpOutcome::TimedOut
                || reply.outcome == platform::HttpOutcome::TooLarge
                || reply.outcome == platform::HttpOutcome::Failed);
        // An oversized reply counts as a decode failure even without a status. A time-out or
        // failure does so only once a status is known; other unfinished outcomes are network
        // errors.
        if (headers_read || reply.outcome == platform::HttpOutcome::TooLarge)
            return decode_failed(reply.error, reply.status);
        return network(reply.error);
    }
    Json value;
    // Checked on the raw text, so that nesting is bounded before the parser builds a value from
    // it.
    if (!json_depth_within(reply.body, MAX_JSON_DEPTH))
        return decode_failed("the reply nests too deeply", reply.status);
    try {
        value = Json::parse(reply.body);
    } catch (Json::exception const& e) {
        return decode_failed(e.what(), reply.status);
    }
    // Decoding precedes the status tests, so an error reply that is not JSON is reported as a
    // decode failure, with its status kept in the record.
    auto const status = static_cast<std::uint16_t>(reply.status);
    if (reply.status == 401 || reply.status == 403)
        return VoiceError { "unauthorized", message::UNAUTHORIZED, status };
    if (reply.status >= 400)
        return VoiceError { "server", "transcription failed with HTTP " + std::to_string(reply.status),
            status };
    // The tests run left to right, so the member is looked up only in an object that has it.
    if (!value.is_object() || !value.contains("text") || !value["text"].is_string())
        return VoiceError { "server", message::MISSING_TEXT, status };
    return value["text"].get<std::string>();
}

// Every path emits its error or transcript first and idle last, so a listener that sees idle has
// already received the result. The stop token is only handed to the HTTP request; the steps around
// it do not look at it.
void transcribe(TranscriptionContext const& context, TranscriptionJob job, std::stop_token stop)
{
    auto pcm = resample_to_16k(job.samples, job.sample_rate);
    job.samples = {};
    auto wav = encode_wav(pcm);
    pcm = {};
    auto finish = [&] { context.emit(STATE_EVENT, state_payload(STATE_IDLE, job.source)); };

    // Read here rather than when the recording began, so the settings in force at this moment
    // apply.
    auto config = read_stt_settings(context.read_setting);
    if (auto* error = std::get_if<VoiceError>(&config)) {
        context.emit(ERROR_EVENT, error_payload(error->code, job.source, error->message));
        finish();
        return;
    }
    auto outcome = request_transcription(context, std::get<SttConfig>(config), wav, stop);
    if (auto* error = std::get_if<VoiceError>(&outcome)) {
        context.emit(ERROR_EVENT, error_payload(error->code, job.source, error->message));
    } else {
        auto const& text = std::get<std::string>(outcome);
        // Trimming only decides whether anything was said; the transcript event carries the text
        // untrimmed.
        if (trim_unicode_space(text).empty()) {
            context.emit(ERROR_EVENT, error_payload("no-speech", job.source, message::NO_SPEECH));
        } else {
            auto const elapsed = std::chrono::steady_clock::now() - job.started_at;
            // A start time later than now counts as 0, since a negative value would turn into a
            // huge number in the unsigned cast below. Otherwise fractions are dropped: 2345.9 ms
            // is reported as 2345.
            auto const ms = elapsed.count() < 0
                ? 0
                : std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
            context.emit(
                TRANSCRIPT_EVENT, transcript_payload(text, job.source, static_cast<std::uint64_t>(ms)));
        }
    }
    finish();
}

} // namespace qf::voice
