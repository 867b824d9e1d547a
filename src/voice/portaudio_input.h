#pragma once

// The host's microphone: PortAudio's default input device (PulseAudio or PipeWire underneath, through
// ALSA). PortAudio lives in a module beside the programs (libqf-audio.so), loaded on the first recording,
// so the program starts and runs on a machine without PortAudio or a sound server.

#include "voice/audio_input.h"

namespace qf::voice {

inline constexpr char const* AUDIO_MODULE_FILE = "libqf-audio.so";

// The module's input, or an input without devices (after writing one line why to the standard error
// stream) when the module cannot be loaded.
AudioInput& portaudio_input();

} // namespace qf::voice

extern "C" qf::voice::AudioInput* qf_audio_module_v1();
