#pragma once

// What the capture asks of the host's audio facility: the default input device, its default input
// configuration, and an input stream that hands blocks of interleaved samples to a data callback on the
// facility's own stream thread. PortAudio serves it in the program (portaudio_input.h); a file-fed device
// serves it in tests and in the browser tests of test builds (file_input.h).

#include "common/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <variant>

namespace qf::voice {

enum class SampleFormat { I8, U8, I16, U16, I32, U32, F32, F64 };

struct InputConfig {
    std::uint16_t channels { 0 };
    std::uint32_t sample_rate { 0 };
    SampleFormat format { SampleFormat::F32 };
};

// One data callback, in the form that matches the configuration's sample format.
using DataCallback = std::variant<std::function<void(std::span<std::int16_t const>)>,
    std::function<void(std::span<std::uint16_t const>)>, std::function<void(std::span<float const>)>>;
// Errors the facility meets while the stream runs.
using StreamErrorCallback = std::function<void(std::string const& description)>;

// A built input stream. Destroying it stops the capture and ends the facility's stream thread before the
// destructor returns, so no callback runs afterwards.
class InputStream {
public:
    virtual ~InputStream() = default;
    // The error's description on failure.
    virtual Result<void> play() = 0;
};

class InputDevice {
public:
    virtual ~InputDevice() = default;
    virtual Result<InputConfig> default_input_config() = 0;
    // A stream of the configuration's channel count, rate and format, with the facility's default buffer
    // size.
    virtual Result<std::unique_ptr<InputStream>> build_input_stream(
        InputConfig const& config, DataCallback data, StreamErrorCallback error)
        = 0;
};

class AudioInput {
public:
    virtual ~AudioInput() = default;
    // Null when there is no default capture device or the facility cannot tell.
    virtual std::unique_ptr<InputDevice> default_input_device() = 0;
};

} // namespace qf::voice
