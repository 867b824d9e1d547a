#pragma once

// Audio capture: one thread per recording opens the default input device, reports how the start went, and
// keeps the input stream running until it is asked to stop (or its stop channel closes). The stream's
// callbacks mix each block of interleaved samples down to mono floats and append them to a shared buffer,
// which stops growing at 90 seconds of audio.

#include "voice/audio_input.h"
#include "voice/channel.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

namespace qf::voice {

// Mono samples at the capture rate, shared by the stream's callbacks, the recording, the stop and the
// watchdog. Nominally in [-1, 1]; nothing clamps them.
struct SampleBuffer {
    std::mutex mutex; // Guards samples.
    std::vector<float> samples;
};

// 90 seconds of mono samples at the rate: rate × 60 × 1.5 in single precision, truncated (saturating).
std::uint64_t sample_cap(std::uint32_t sample_rate);

struct CaptureCallbackState {
    std::shared_ptr<SampleBuffer> buffer;
    std::size_t channels { 1 }; // samples per frame, at least 1
    std::uint64_t cap { 0 };
};

// Mix each frame of the block to its mean and append it, unless the buffer already holds the cap (tested
// once per block, so the block that crosses it is appended whole). A shorter last frame is mixed alike.
void on_capture_data_i16(CaptureCallbackState const& state, std::span<std::int16_t const> block);
void on_capture_data_u16(CaptureCallbackState const& state, std::span<std::uint16_t const> block);
void on_capture_data_f32(CaptureCallbackState const& state, std::span<float const> block);

struct NoDevice { };
// No usable device, or one of the texts "default input config failed: …", "build input stream failed: …",
// "input stream play failed: …".
using CaptureInitError = std::variant<NoDevice, std::string>;

struct CaptureStarted {
    std::uint32_t sample_rate { 0 };
};
using CaptureInitReport = std::variant<CaptureStarted, CaptureInitError>;

// What a started capture hands to the recording: dropping the stop sender (or sending on it) ends the
// capture thread within one poll; the done receiver gets one message once the stream is released.
struct VoiceCapture {
    Sender<Signal> stop_signal;
    Receiver<Signal> done_signal;
    std::shared_ptr<SampleBuffer> samples;
    std::uint32_t sample_rate { 0 };
};

struct CaptureTimings {
    std::chrono::milliseconds stop_poll { 250 };
};

// The body of a capture thread. `stop` (the thread's own token) also ends the polling, so the process can
// join the thread when it exits.
void capture_thread_main(AudioInput& audio, Sender<CaptureInitReport> init, Receiver<Signal> stop,
    Sender<Signal> done, std::shared_ptr<SampleBuffer> buffer, CaptureTimings timings, std::stop_token token);

// Starts a capture thread through `spawn` (which owns and joins it) and waits, without a time-out, for its
// report. A thread that ends without a report counts as no device.
using SpawnThread = std::function<bool(std::function<void(std::stop_token)>)>;
std::variant<VoiceCapture, CaptureInitError> open_voice_capture(
    AudioInput& audio, SpawnThread const& spawn, CaptureTimings timings = {});

// The stop's blocking work: asks the capture to stop, waits up to `wait` for its done notice (a time-out or
// a closed channel is ignored), then copies the samples out. Later samples are lost.
std::vector<float> stop_capture(Sender<Signal> stop_signal, Receiver<Signal> done_signal,
    std::shared_ptr<SampleBuffer> samples, std::chrono::milliseconds wait);

} // namespace qf::voice
