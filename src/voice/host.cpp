#include "voice/host.h"

#include "ipc/events.h"
#include "platform/http_client.h"
#include "platform/platform_adapter.h"
#include "settings/settings_store.h"
#include "voice/file_input.h"
#include "voice/portaudio_input.h"

#include <cstdlib>

#ifndef QF_TEST_OVERRIDES
#    define QF_TEST_OVERRIDES 0
#endif

namespace qf::voice {

namespace {

AudioInput& host_audio_input()
{
    if constexpr (QF_TEST_OVERRIDES) {
        char const* file = std::getenv("QFD_TEST_VOICE_INPUT");
        if (file && *file) {
            static FileAudioInput input { std::filesystem::path(file) };
            return input;
        }
    }
    return portaudio_input();
}

} // namespace

VoiceRecorder& voice_recorder(platform::HostInfo const& info, platform::HttpClient const& http)
{
    static VoiceRecorder recorder(VoiceHost {
        host_audio_input(),
        http,
        [](std::string const& key) { return settings::read_setting_string(key); },
        [](std::string const& name, Json const& payload) { ipc::emit_event(name, payload); },
        info.capabilities().microphone_permission_precheck,
        // This host keeps no microphone consent store.
        [](ConsentRoot, std::string const&) { return std::optional<std::string>(); },
    });
    return recorder;
}

} // namespace qf::voice
