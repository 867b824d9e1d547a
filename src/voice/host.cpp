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

ProgramAudioInput::ProgramAudioInput() = default;
ProgramAudioInput::~ProgramAudioInput() = default;

std::unique_ptr<InputDevice> ProgramAudioInput::default_input_device()
{
    if constexpr (QF_TEST_OVERRIDES) {
        char const* file = std::getenv("QFD_TEST_VOICE_INPUT");
        if (file && *file) {
            std::scoped_lock lock(m_mutex);
            if (!m_file) // the file named at the first recording stays the microphone
                m_file = std::make_unique<FileAudioInput>(std::filesystem::path(file));
            return m_file->default_input_device();
        }
    }
    return portaudio_input().default_input_device();
}

VoiceHost program_voice_host(platform::HostInfo const& info, platform::HttpClient const& http,
    ProgramAudioInput& audio, settings::SettingReader const& settings)
{
    return VoiceHost {
        audio,
        http,
        [&settings](std::string const& key) { return settings.read_string(key); },
        [](std::string const& name, Json const& payload) { ipc::emit_event(name, payload); },
        // The flag needs none of the probes, which load the desktop module and GIO: this host is built
        // for every command at the program's start.
        info.capabilities_without_probes().microphone_permission_precheck,
        // This host keeps no microphone consent store.
        [](ConsentRoot, std::string const&) { return std::optional<std::string>(); },
    };
}

} // namespace qf::voice
