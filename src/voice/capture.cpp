/*
 * Records from the default input on a thread of its own and turns what the device delivers into
 * mono floats. The opener creates the channels and the sample buffer, hands the thread its ends,
 * and blocks until the thread reports success or failure. While the stream runs, its callbacks
 * append to the buffer under the buffer's mutex and the capture thread only waits to be stopped.
 * Stopping signals that thread, waits a bounded time for the stream to be gone, and copies the
 * buffer under the same mutex.
 */
#include "voice/capture.h"

#include <cstdio>
#include <limits>

namespace qf::voice {

namespace {

// Appends the mean of each frame; `convert` turns one sample into a single-precision float.
template<class T, class Convert>
void append_mixed(CaptureCallbackState const& state, std::span<T const> block, Convert convert)
{
    std::scoped_lock lock(state.buffer->mutex);
    auto& samples = state.buffer->samples;
    if (samples.size() >= state.cap)
        return;
    // A step of zero would keep the frame loop from ever advancing, so zero channels count as one.
    std::size_t const channels = state.channels == 0 ? 1 : state.channels;
    for (std::size_t at = 0; at < block.size(); at += channels) {
        // Five samples in two channels give frames of 2, 2 and 1; the last is divided by 1, so a
        // cut-off frame keeps its level.
        std::size_t const frame = std::min(channels, block.size() - at);
        float sum = 0.0f;
        for (std::size_t i = 0; i < frame; ++i)
            sum += convert(block[at + i]);
        samples.push_back(sum / static_cast<float>(frame));
    }
}

// Maps -32768 to exactly -1.0 and 32767 to just under 1.0.
constexpr float SCALE_16 = 1.0f / 32768.0f; // 2^-15

// These are the formats DataCallback has an alternative for; a device with another one is reported
// as NoDevice.
bool supported(SampleFormat format)
{
    return format == SampleFormat::I16 || format == SampleFormat::U16 || format == SampleFormat::F32;
}

} // namespace

std::uint64_t sample_cap(std::uint32_t sample_rate)
{
    // A rate of 48000 gives 4,320,000, counted in mono samples after mixing, so the channel count
    // plays no part.
    float const cap = static_cast<float>(sample_rate) * 60.0f * 1.5f;
    // Rate 0 yields cap 0, which an empty buffer already meets, so nothing is appended.
    if (!(cap > 0.0f))
        return 0;
    if (cap >= static_cast<float>(std::numeric_limits<std::uint64_t>::max()))
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(cap);
}

void on_capture_data_i16(CaptureCallbackState const& state, std::span<std::int16_t const> block)
{
    append_mixed(state, block, [](std::int16_t x) { return static_cast<float>(x) * SCALE_16; });
}

void on_capture_data_u16(CaptureCallbackState const& state, std::span<std::uint16_t const> block)
{
    // Unsigned samples are centred on 32768: 0 becomes -1.0, 32768 becomes 0.0.
    append_mixed(state, block, [](std::uint16_t x) { return (static_cast<float>(x) - 32768.0f) * SCALE_16; });
}

void on_capture_data_f32(CaptureCallbackState const& state, std::span<float const> block)
{
    append_mixed(state, block, [](float x) { return x; });
}

void capture_thread_main(AudioInput& audio, Sender<CaptureInitReport> init, Receiver<Signal> stop,
    Sender<Signal> done, std::shared_ptr<SampleBuffer> buffer, CaptureTimings timings, std::stop_token token)
{
    auto device = audio.default_input_device();
    if (!device) {
        init.send(CaptureInitError { NoDevice {} });
        return;
    }
    auto config = device->default_input_config();
    if (!config) {
        init.send(CaptureInitError { "default input config failed: " + config.error().message });
        return;
    }
    if (!supported(config->format)) {
        init.send(CaptureInitError { NoDevice {} });
        return;
    }
    // Shared, because the callback runs on the stream's thread and std::function may copy its
    // target.
    auto state = std::make_shared<CaptureCallbackState>();
    state->buffer = buffer;
    state->channels = config->channels == 0 ? 1 : config->channels;
    state->cap = sample_cap(config->sample_rate);

    DataCallback data;
    switch (config->format) {
    case SampleFormat::I16:
        data = std::function<void(std::span<std::int16_t const>)>(
            [state](std::span<std::int16_t const> block) { on_capture_data_i16(*state, block); });
        break;
    case SampleFormat::U16:
        data = std::function<void(std::span<std::uint16_t const>)>(
            [state](std::span<std::uint16_t const> block) { on_capture_data_u16(*state, block); });
        break;
    // Only F32 gets here, since the check above turned the other formats away.
    default:
        data = std::function<void(std::span<float const>)>(
            [state](std::span<float const> block) { on_capture_data_f32(*state, block); });
        break;
    }
    state.reset(); // the stream's callback holds the only reference now
    auto on_error = [](std::string const& description) {
        std::fprintf(stderr, "voice capture stream error: %s\n", description.c_str());
    };
    auto stream = device->build_input_stream(*config, std::move(data), on_error);
    if (!stream) {
        init.send(CaptureInitError { "build input stream failed: " + stream.error().message });
        return;
    }
    if (auto played = (*stream)->play(); !played) {
        // The stream is released before the report, so the opener never sees the failure while the
        // device is still held.
        stream->reset();
        init.send(CaptureInitError { "input stream play failed: " + played.error().message });
        return;
    }
    init.send(CaptureStarted { config->sample_rate });

    while (!token.stop_requested()) {
        // A message and a closed channel both end the loop; only a time-out polls again.
        if (stop.receive_for(timings.stop_poll, nullptr, token) != Received::TimedOut)
            break;
    }
    stream->reset(); // stops the capture; no callback runs after this
    device.reset();
    stop.close();
    // Sent after the stream is destroyed, so a stop that receives it copies a buffer no callback
    // can still extend.
    done.send(Signal {});
    buffer.reset();
    init.close();
    done.close();
}

std::variant<VoiceCapture, CaptureInitError> open_voice_capture(
    AudioInput& audio, SpawnThread const& spawn, CaptureTimings timings)
{
    auto [init_tx, init_rx] = make_channel<CaptureInitReport>();
    auto [stop_tx, stop_rx] = make_channel<Signal>();
    auto [done_tx, done_rx] = make_channel<Signal>();
    auto buffer = std::make_shared<SampleBuffer>();

    // The thread's ends travel in a shared holder so a refused spawn drops them here.
    struct ThreadEnds {
        Sender<CaptureInitReport> init;
        Receiver<Signal> stop;
        Sender<Signal> done;
        std::shared_ptr<SampleBuffer> buffer;
    };
    auto ends = std::make_shared<ThreadEnds>(
        ThreadEnds { std::move(init_tx), std::move(stop_rx), std::move(done_tx), buffer });
    // The audio object is captured by reference and must outlive the thread. The ends are moved
    // out of the holder, so this body can run only once.
    bool started = spawn([&audio, ends, timings](std::stop_token token) {
        capture_thread_main(audio, std::move(ends->init), std::move(ends->stop), std::move(ends->done),
            std::move(ends->buffer), timings, token);
    });
    if (!started)
        return CaptureInitError { NoDevice {} };
    // Otherwise the opener itself would keep the report's sender alive if the body never ran, and
    // the wait below has no time-out.
    ends.reset();

    std::optional<CaptureInitReport> report;
    if (init_rx.receive(&report) != Received::Message || !report)
        return CaptureInitError { NoDevice {} };
    if (auto* failed = std::get_if<CaptureInitError>(&*report))
        return std::move(*failed);
    VoiceCapture capture;
    capture.stop_signal = std::move(stop_tx);
    capture.done_signal = std::move(done_rx);
    capture.samples = std::move(buffer);
    capture.sample_rate = std::get<CaptureStarted>(*report).sample_rate;
    return capture;
}

std::vector<float> stop_capture(Sender<Signal> stop_signal, Receiver<Signal> done_signal,
    std::shared_ptr<SampleBuffer> samples, std::chrono::milliseconds wait)
{
    stop_signal.send(Signal {});
    done_signal.receive_for(wait);
    std::vector<float> copy;
    // Without a buffer the result is empty. The lock matters after a time-out, when callbacks may
    // still be appending; copying leaves the samples in place for other holders.
    if (samples) {
        std::scoped_lock lock(samples->mutex);
        copy = samples->samples;
    }
    return copy;
}

} // namespace qf::voice
