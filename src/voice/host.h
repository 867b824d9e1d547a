#pragma once

// The process's recorder: PortAudio's default input, the program's HTTP client, the settings store and the
// process's event sink. A build configured with QF_TEST_OVERRIDES (the test build) lets QFD_TEST_VOICE_INPUT
// name a WAV file that stands in for the microphone (the browser tests speak through it); other builds never
// read it.

#include "voice/recorder.h"

namespace qf::platform {
class HostInfo;
class HttpClient;
} // namespace qf::platform

namespace qf::voice {

// Made on the first call, with the microphone rules of the host's `info` and the HTTP client `http`; later
// calls get the same one.
VoiceRecorder& voice_recorder(platform::HostInfo const& info, platform::HttpClient const& http);

} // namespace qf::voice
