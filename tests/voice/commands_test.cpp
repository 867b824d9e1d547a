#include "command_call.h"
#include "common/json_full.h"
#include "fake_host.h"
#include "ipc/answer_text.h"
#include "ipc/events.h"
#include "ipc/runtime.h"
#include "settings/settings_store.h"
#include "test_env.h"
#include "voice/file_input.h"
#include "voice_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qf::voice {

namespace {

class Sink final : public ipc::EventSink {
public:
    explicit Sink(test::EventLog& log)
        : m_log(log)
    {
    }
    void emit(std::string const& name, Json const& payload) override
    {
        if (name.rfind("voice://", 0) == 0)
            m_log.add(name, payload);
    }

private:
    test::EventLog& m_log;
};

std::string rejection(ipc::Answer const& answer)
{
    if (answer)
        return "answered " + dump_compact(*answer);
    return dump_compact(ipc::error_value(answer.error()));
}

} // namespace

class VoiceCommands : public test::IsolatedTest { };

// One test drives the process's recorder, which picks its input on first use: the spoken fixture.
TEST_F(VoiceCommands, SpokenFixtureTravelsFromStartToTranscript)
{
#ifndef QF_TEST_OVERRIDES
    GTEST_SKIP() << "this build reads no QFD_TEST_VOICE_INPUT (configure with -DQF_TEST_OVERRIDES=ON)";
#endif
    auto fixture = test::speech_fixture(48000, 2, "signed-integer", 16);
    ASSERT_FALSE(fixture.empty());
    ::setenv("QFD_TEST_VOICE_INPUT", fixture.c_str(), 1);
    test::EventLog events;
    ipc::set_event_sink(std::make_shared<Sink>(events));

    EXPECT_EQ(test::call_text("voice_stop"), "null");
    EXPECT_EQ(test::call_text("voice_cancel"), "null");
    EXPECT_EQ(rejection(test::call("voice_start")),
        R"({"code":"not-configured","message":"stt base URL / model / API key must be configured first","status":0})");

    test::FakeTranscriber server;
    server.answer(200, R"({"text":"hello world"})");
    ASSERT_TRUE(test::host_settings().apply_patch({ { "power.sttBaseUrl", server.base_url() },
        { "power.sttModel", "whisper-1" }, { "power.sttApiKey", "sk-commands" } }));
    EXPECT_EQ(test::call_text("voice_start"), "null");
    EXPECT_EQ(rejection(test::call("voice_selftest")),
        R"({"code":"busy","message":"a voice recording is already active","status":0})");
    // The file device hands its whole file over at once; stop once it is in.
    EXPECT_EQ(test::call_text("voice_stop"), "null");
    ASSERT_TRUE(events.wait_for_count(4));
    auto lines = events.lines();
    EXPECT_EQ(lines[0], R"(voice://state {"state":"recording","source":"palette"})");
    EXPECT_EQ(lines[1], R"(voice://state {"state":"transcribing","source":"palette"})");
    EXPECT_EQ(
        lines[2].rfind(R"(voice://transcript {"text":"hello world","source":"palette","elapsedMs":)", 0), 0u);
    EXPECT_EQ(lines[3], R"(voice://state {"state":"idle","source":"palette"})");

    auto seen = server.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].authorization, "Bearer sk-commands");
    // The WAV part: the whole fixture (48 kHz stereo) mixed to mono and taken down to 16 kHz.
    auto wav_at = seen[0].body.find("RIFF");
    ASSERT_NE(wav_at, std::string::npos);
    auto data_bytes = static_cast<std::size_t>(static_cast<unsigned char>(seen[0].body[wav_at + 40]))
        | static_cast<std::size_t>(static_cast<unsigned char>(seen[0].body[wav_at + 41])) << 8
        | static_cast<std::size_t>(static_cast<unsigned char>(seen[0].body[wav_at + 42])) << 16;
    auto bytes = test::read_text(fixture);
    auto fed = parse_wav(bytes);
    ASSERT_TRUE(fed);
    std::size_t const frames = fed->data.size() / 4;
    EXPECT_EQ(data_bytes, 2 * (frames / 3));
    EXPECT_GT(frames, 48000u / 2);

    ipc::Runtime::instance().wait_idle();
    ipc::set_event_sink(nullptr);
    ::unsetenv("QFD_TEST_VOICE_INPUT");
}

} // namespace qf::voice
