#include "platform/http_client.h"
#include "platform/platform_adapter.h"
#include "platform/windows/microphone_consent.h"
#include "settings/settings_store.h"
#include "voice/host.h"

#include <gtest/gtest.h>

#include <string>

namespace qf::platform::windows {

namespace {

std::string utf16le(std::u16string const& text)
{
    std::string out;
    for (char16_t unit : text) {
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>(unit >> 8));
    }
    return out;
}

} // namespace

TEST(MicrophoneConsent, OnlyDenyInAnyCaseCountsAsDenied)
{
    struct Case {
        std::optional<std::string> value;
        bool denied;
    };
    Case const cases[] = {
        { utf16le(u"Deny"), true },
        { utf16le(u"DENY"), true },
        { utf16le(u"dEnY"), true },
        { utf16le(u"  deny\t"), true },
        { utf16le(std::u16string(u"deny\0\0", 6)), true },
        { utf16le(std::u16string(u"\u3000deny\0", 6)), true },
        { utf16le(u"Allow"), false },
        { utf16le(u"Denied"), false },
        { utf16le(u""), false },
        { utf16le(u"de ny"), false },
        { utf16le(u"deny            "), true }, // 16 units: still fits the buffer
        { utf16le(u"deny             "), false }, // 17 units: longer than the buffer
        { std::string("d\0e\0n\0y\0\x00\xD8", 10), false }, // an unpaired surrogate becomes U+FFFD
        { std::nullopt, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value ? std::to_string(c.value->size()) + " bytes" : "no value");
        EXPECT_EQ(consent_value_denied(c.value ? std::optional<std::string_view>(*c.value) : std::nullopt),
            c.denied);
    }
}

} // namespace qf::platform::windows

namespace qf::voice {

namespace {

// A host whose microphone precheck is on, that counts the reads of its capabilities that probe the
// desktop (the icon theme and the session bus, which load GTK and GIO).
class PrecheckHost final : public platform::HostInfo {
public:
    std::optional<std::filesystem::path> home_dir() const override { return std::nullopt; }
    platform::PlatformCapabilities capabilities() const override
    {
        ++probed;
        return capabilities_without_probes();
    }
    platform::PlatformCapabilities capabilities_without_probes() const override
    {
        platform::PlatformCapabilities c;
        c.microphone_permission_precheck = true;
        return c;
    }
    bool adjusts_main_window_at_setup() const override { return false; }
    std::string python_command() const override { return "python3"; }
    std::string node_command() const override { return "node"; }
    mutable int probed { 0 };
};

} // namespace

// The recorder's host is built with the command table at every program start, so reading its one flag
// must not load the desktop's libraries.
TEST(MicrophoneConsent, TheProgramsVoiceHostTakesThePrecheckWithoutProbingTheDesktop)
{
    PrecheckHost host;
    platform::HostHttpClient http;
    ProgramAudioInput audio;
    settings::Store settings(host);
    auto voice = program_voice_host(host, http, audio, settings);
    EXPECT_TRUE(voice.microphone_precheck);
    EXPECT_EQ(host.probed, 0);
}

} // namespace qf::voice
