#pragma once

// What the program's recorder uses: PortAudio's default input, the program's HTTP client, the settings store
// and the process's event sink. A build configured with QF_TEST_OVERRIDES (the test build) lets
// QFD_TEST_VOICE_INPUT name a WAV file that stands in for the microphone (the browser tests speak through
// it); other builds never read it.

#include "voice/recorder.h"

#include <memory>
#include <mutex>

namespace qf::settings {
class SettingReader;
}

namespace qf::platform {
class HostInfo;
class HttpClient;
} // namespace qf::platform

namespace qf::voice {

class FileAudioInput;

// The input of the program, looked up at each recording's start, so the audio module loads only when a
// recording is asked for.
class ProgramAudioInput final : public AudioInput {
public:
    ProgramAudioInput();
    ~ProgramAudioInput() override;
    std::unique_ptr<InputDevice> default_input_device() override;

private:
    std::mutex m_mutex; // Guards m_file.
    std::unique_ptr<FileAudioInput> m_file; // the stand-in microphone of the test build, once named
};

// The parts above, with the microphone rules of the host's `info`, the HTTP client `http` and the
// `settings` (all four outlive the host).
VoiceHost program_voice_host(platform::HostInfo const& info, platform::HttpClient const& http,
    ProgramAudioInput& audio, settings::SettingReader const& settings);

} // namespace qf::voice
