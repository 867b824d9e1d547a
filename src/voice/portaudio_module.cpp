// The PortAudio module (libqf-audio.so). Every PortAudio call outside the stream callback holds one lock:
// the library is not thread-safe.

#include "voice/portaudio_input.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <portaudio.h>

namespace qf::voice::portaudio_impl {

namespace {

std::mutex s_mutex; // Guards every PortAudio call but the callback, and the two counts below.
bool s_initialised = false;
int s_users = 0; // devices and streams alive

std::string error_text(PaError error) { return Pa_GetErrorText(error); }

// Holds PortAudio in use while alive.
class Session {
public:
    // PortAudio stays initialised once it is (terminating unloads ALSA's plugins, which keep memory of their
    // own); it is only started afresh to look again for a default device while nothing uses it.
    static std::shared_ptr<Session> acquire(bool refresh)
    {
        std::scoped_lock lock(s_mutex);
        if (s_initialised && refresh && s_users == 0) {
            Pa_Terminate();
            s_initialised = false;
        }
        if (!s_initialised && Pa_Initialize() != paNoError)
            return nullptr;
        s_initialised = true;
        ++s_users;
        return std::make_shared<Session>();
    }
    Session() = default; // only through acquire()
    ~Session()
    {
        std::scoped_lock lock(s_mutex);
        --s_users;
    }
};

class Stream final : public InputStream {
public:
    Stream(std::shared_ptr<Session> session, std::uint16_t channels, DataCallback data,
        StreamErrorCallback error)
        : m_session(std::move(session))
        , m_channels(channels)
        , m_data(std::move(std::get<2>(data)))
        , m_error(std::move(error))
    {
    }
    ~Stream() override
    {
        std::scoped_lock lock(s_mutex);
        if (m_stream) {
            // Stopping waits for the callback to return; closing ends the stream thread.
            Pa_StopStream(m_stream);
            Pa_CloseStream(m_stream);
        }
    }
    Result<void> open(PaDeviceIndex device, double rate, PaTime latency)
    {
        PaStreamParameters input {};
        input.device = device;
        input.channelCount = m_channels;
        input.sampleFormat = paFloat32;
        input.suggestedLatency = latency;
        std::scoped_lock lock(s_mutex);
        auto opened = Pa_OpenStream(&m_stream, &input, nullptr, rate, paFramesPerBufferUnspecified, paNoFlag,
            &Stream::callback, this);
        if (opened != paNoError) {
            m_stream = nullptr;
            return Error { error_text(opened) };
        }
        return {};
    }
    Result<void> play() override
    {
        std::scoped_lock lock(s_mutex);
        auto started = Pa_StartStream(m_stream);
        if (started != paNoError)
            return Error { error_text(started) };
        return {};
    }

private:
    static int callback(void const* input, void*, unsigned long frames, PaStreamCallbackTimeInfo const*,
        PaStreamCallbackFlags flags, void* self_pointer)
    {
        auto* self = static_cast<Stream*>(self_pointer);
        if ((flags & paInputOverflow) && self->m_error)
            self->m_error("input overflow");
        if (input && frames > 0)
            self->m_data(std::span<float const>(static_cast<float const*>(input), frames * self->m_channels));
        return paContinue;
    }

    std::shared_ptr<Session> m_session;
    std::uint16_t m_channels;
    std::function<void(std::span<float const>)> m_data;
    StreamErrorCallback m_error;
    PaStream* m_stream { nullptr };
};

class Device final : public InputDevice {
public:
    Device(std::shared_ptr<Session> session, PaDeviceIndex index)
        : m_session(std::move(session))
        , m_index(index)
    {
    }
    // The device's default rate, at most two channels (PortAudio lists a virtual device such as ALSA's
    // "default" with dozens), and 32-bit floats, which PortAudio converts to from any device format.
    Result<InputConfig> default_input_config() override
    {
        std::scoped_lock lock(s_mutex);
        auto const* info = Pa_GetDeviceInfo(m_index);
        if (!info)
            return Error { "the input device is gone" };
        if (info->maxInputChannels < 1)
            return Error { "the input device has no input channels" };
        InputConfig config;
        config.channels = static_cast<std::uint16_t>(std::min(info->maxInputChannels, 2));
        config.sample_rate = static_cast<std::uint32_t>(std::lround(info->defaultSampleRate));
        config.format = SampleFormat::F32;
        m_latency = info->defaultLowInputLatency;
        return config;
    }
    Result<std::unique_ptr<InputStream>> build_input_stream(
        InputConfig const& config, DataCallback data, StreamErrorCallback error) override
    {
        if (config.format != SampleFormat::F32 || data.index() != 2)
            return Error { "only 32-bit float streams are built" };
        auto stream = std::make_unique<Stream>(m_session, config.channels, std::move(data), std::move(error));
        if (auto opened = stream->open(m_index, config.sample_rate, m_latency); !opened)
            return opened.error();
        return std::unique_ptr<InputStream>(std::move(stream));
    }

private:
    std::shared_ptr<Session> m_session;
    PaDeviceIndex m_index;
    PaTime m_latency { 0 };
};

class Input final : public AudioInput {
public:
    std::unique_ptr<InputDevice> default_input_device() override
    {
        // A device that appeared since PortAudio started (a sound server started later) is only listed after
        // a fresh start: look once more before answering that there is none.
        for (bool refresh : { false, true }) {
            auto session = Session::acquire(refresh);
            if (!session)
                return nullptr;
            PaDeviceIndex index;
            {
                std::scoped_lock lock(s_mutex);
                index = Pa_GetDefaultInputDevice();
            }
            if (index != paNoDevice)
                return std::make_unique<Device>(std::move(session), index);
        }
        return nullptr;
    }
};

} // namespace

} // namespace qf::voice::portaudio_impl

extern "C" __attribute__((visibility("default"))) qf::voice::AudioInput* qf_audio_module_v1()
{
    static qf::voice::portaudio_impl::Input input;
    return &input;
}
