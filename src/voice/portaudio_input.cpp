/*
 * Loads the audio module on first use and hands out its input, or one without devices when loading
 * fails.
 */
#include "voice/portaudio_input.h"

#include "platform/program_modules.h"

#include <cstdio>

namespace qf::voice {

namespace {

class NoInput final : public AudioInput {
public:
    std::unique_ptr<InputDevice> default_input_device() override { return nullptr; }
};

} // namespace

AudioInput& portaudio_input()
{
    // The static initialiser runs once, even with concurrent callers, so a failed load is not
    // tried again in this process.
    static AudioInput* input = [] {
        auto entry = platform::program_module_entry(AUDIO_MODULE_FILE, "qf_audio_module_v1", "audio module");
        if (!entry) {
            std::fprintf(stderr, "%s\n", entry.error().message.c_str());
            static NoInput none;
            return static_cast<AudioInput*>(&none);
        }
        return reinterpret_cast<AudioInput* (*)()>(*entry)();
    }();
    return *input;
}

} // namespace qf::voice
