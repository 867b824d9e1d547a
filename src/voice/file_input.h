#pragma once

// An input device fed from a WAV file: its default configuration is the file's channel count, rate and
// sample format (8-bit, 16-bit and 32-bit integers, 32-bit and 64-bit floats), and a started stream hands
// the whole file to the data callback in blocks of 20 ms on a thread of its own, as fast as it can, then
// falls silent until it is dropped; dropping the stream waits until the whole file has been handed over.
// Formats the capture does not take are still reported, so the capture's refusal can be seen.

#include "voice/audio_input.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qf::voice {

struct WavAudio {
    InputConfig config;
    std::vector<unsigned char> data; // the data chunk's bytes, little-endian samples
};

// The "fmt " and "data" chunks of a RIFF/WAVE file; an error names what is wrong.
Result<WavAudio> parse_wav(std::string_view bytes);

class FileAudioInput final : public AudioInput {
public:
    explicit FileAudioInput(std::filesystem::path file)
        : m_file(std::move(file))
    {
    }
    // Null when the file is missing (no device); a damaged file gives a device whose configuration fails.
    std::unique_ptr<InputDevice> default_input_device() override;

private:
    std::filesystem::path m_file;
};

} // namespace qf::voice
