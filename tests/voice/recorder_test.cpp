#include "common/json_full.h"
#include "ipc/runtime.h"
#include "platform/http_client.h"
#include "test_env.h"
#include "voice/file_input.h"
#include "voice/recorder.h"
#include "voice/records.h"
#include "voice_support.h"

#include <gtest/gtest.h>

#include <future>
#include <map>

namespace qf::voice {

namespace {

platform::HostHttpClient const HTTP; // the program's client

using namespace std::chrono_literals;

std::string state_line(char const* state, char const* source = "palette")
{
    return std::string("voice://state {\"state\":\"") + state + "\",\"source\":\"" + source + "\"}";
}
std::string error_line(char const* code, char const* message, char const* source = "palette")
{
    return std::string("voice://error {\"code\":\"") + code + "\",\"message\":\"" + message
        + "\",\"source\":\"" + source + "\"}";
}

class Recorder : public ::testing::Test {
protected:
    Recorder()
    {
        settings["power.sttBaseUrl"] = server.base_url();
        settings["power.sttModel"] = "whisper-1";
        settings["power.sttApiKey"] = "sk-test";
    }
    ~Recorder() override { ipc::Runtime::instance().wait_idle(); }

    std::unique_ptr<VoiceRecorder> make(VoiceTimings timings = {}, AudioInput* input = nullptr)
    {
        VoiceHost host {
            input ? *input : audio,
            HTTP,
            [this](std::string const& key) {
                std::scoped_lock lock(settings_mutex);
                auto it = settings.find(key);
                return it == settings.end() ? std::string() : it->second;
            },
            [this](std::string const& name, Json const& payload) { events.add(name, payload); },
            precheck,
            [this](ConsentRoot root, std::string const& key) -> std::optional<std::string> {
                consent_reads.push_back(key);
                auto it = consent.find(root);
                if (it == consent.end())
                    return std::nullopt;
                return it->second;
            },
            timings,
        };
        return std::make_unique<VoiceRecorder>(host);
    }
    // A silent block of n samples.
    static std::vector<float> samples(std::size_t n, float value = 0.2f)
    {
        return std::vector<float>(n, value);
    }

    test::FakeAudio audio;
    test::FakeTranscriber server;
    test::EventLog events;
    std::mutex settings_mutex; // Guards settings.
    std::map<std::string, std::string> settings;
    bool precheck { false };
    std::map<ConsentRoot, std::string> consent;
    std::vector<std::string> consent_reads;
};

} // namespace

TEST_F(Recorder, UnconfiguredStartOpensNothingAndEmitsNothing)
{
    precheck = true;
    settings["power.sttApiKey"] = "  ";
    auto recorder = make();
    auto error = recorder->start("palette");
    ASSERT_TRUE(error);
    EXPECT_EQ(dump_compact(write_voice_error(error)),
        R"({"code":"not-configured","message":"stt base URL / model / API key must be configured first","status":0})");
    EXPECT_EQ(audio.streams_built(), 0);
    EXPECT_TRUE(consent_reads.empty());
    EXPECT_TRUE(events.all().empty());
}

TEST_F(Recorder, ConsentPrecheckReadsTheSystemValueFirst)
{
    auto utf16 = [](std::string const& ascii) {
        std::string out;
        for (char c : ascii) {
            out.push_back(c);
            out.push_back('\0');
        }
        return out;
    };
    precheck = true;
    consent[ConsentRoot::LocalMachine] = utf16("Deny");
    consent[ConsentRoot::CurrentUser] = utf16("deny");
    auto recorder = make();
    auto system = recorder->start("palette");
    ASSERT_TRUE(system);
    EXPECT_EQ(system->code, "permission");
    EXPECT_EQ(system->message,
        "microphone access is disabled system-wide (Windows Settings → Privacy & security → Microphone)");
    EXPECT_EQ(consent_reads.size(), 1u);

    consent[ConsentRoot::LocalMachine] = utf16("Allow");
    auto desktop = recorder->start("selftest");
    ASSERT_TRUE(desktop);
    EXPECT_EQ(desktop->message,
        "desktop apps are not allowed to access the microphone (Windows Settings → Privacy & security → "
        "Microphone → Let desktop apps access your microphone)");
    EXPECT_EQ(desktop->status, 0);
    EXPECT_EQ(audio.streams_built(), 0);
    EXPECT_TRUE(events.all().empty());
}

TEST_F(Recorder, DeviceFailuresAnswerTheStartWithStatusZero)
{
    struct Case {
        std::function<void(test::FakeAudio&)> setup;
        char const* code;
        char const* message;
    };
    Case const cases[] = {
        { [](test::FakeAudio& a) { a.has_device = false; }, "no-device",
            "no microphone input device available" },
        { [](test::FakeAudio& a) { a.config.format = SampleFormat::I8; }, "no-device",
            "no microphone input device available" },
        { [](test::FakeAudio& a) { a.build_error = "denied"; }, "permission",
            "build input stream failed: denied" },
    };
    for (auto const& c : cases) {
        test::FakeAudio fresh;
        audio.has_device = fresh.has_device;
        audio.config = fresh.config;
        audio.build_error.reset();
        c.setup(audio);
        auto recorder = make();
        auto error = recorder->start("palette");
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, c.code);
        EXPECT_EQ(error->message, c.message);
        EXPECT_EQ(error->status, 0);
        EXPECT_FALSE(recorder->recording());
    }
    EXPECT_TRUE(events.all().empty());
}

TEST_F(Recorder, OneRecordingAtATimeForBothSources)
{
    auto recorder = make();
    EXPECT_FALSE(recorder->start("palette"));
    EXPECT_EQ(events.lines(), (std::vector<std::string> { state_line("recording") }));
    for (auto const* source : { "palette", "selftest" }) {
        auto busy = recorder->start(source);
        ASSERT_TRUE(busy);
        EXPECT_EQ(dump_compact(write_voice_error(busy)),
            R"({"code":"busy","message":"a voice recording is already active","status":0})");
    }
    EXPECT_TRUE(recorder->recording());
    EXPECT_EQ(audio.streams_alive(), 1);
    EXPECT_EQ(events.all().size(), 1u);
}

TEST_F(Recorder, TwoStartsAtOnceLeaveOneRecordingAndReleaseTheOtherDevice)
{
    auto recorder = make();
    auto first = std::async(std::launch::async, [&] { return recorder->start("palette"); });
    auto second = std::async(std::launch::async, [&] { return recorder->start("palette"); });
    auto a = first.get();
    auto b = second.get();
    EXPECT_NE(a.has_value(), b.has_value());
    EXPECT_EQ((a ? a : b)->code, "busy");
    EXPECT_TRUE(qf::test::wait_until([&] { return audio.streams_alive() == 1; }));
    EXPECT_EQ(events.lines(), (std::vector<std::string> { state_line("recording") }));
}

TEST_F(Recorder, StopAndCancelWithoutRecordingDoNothing)
{
    auto recorder = make();
    EXPECT_FALSE(recorder->stop(false));
    EXPECT_FALSE(recorder->stop(true));
    EXPECT_TRUE(events.all().empty());
}

TEST_F(Recorder, CancelDropsTheSamples)
{
    auto recorder = make();
    ASSERT_FALSE(recorder->start("selftest"));
    audio.feed(samples(48000));
    EXPECT_FALSE(recorder->stop(true));
    EXPECT_EQ(events.lines(),
        (std::vector<std::string> { state_line("recording", "selftest"), state_line("idle", "selftest") }));
    EXPECT_EQ(audio.streams_alive(), 0);
    EXPECT_TRUE(server.seen().empty());
}

TEST_F(Recorder, StopChecksTheLengthBeforeTranscribing)
{
    struct Case {
        std::size_t samples;
        std::vector<std::string> events; // after "recording"
    };
    Case const cases[] = {
        { 0,
            { error_line("no-audio", "capture produced no audio samples (blocked access or dead device)"),
                state_line("idle") } },
        { 9600, { error_line("empty", "recording too short"), state_line("idle") } },
        { 14399, { error_line("empty", "recording too short"), state_line("idle") } },
        { 14400,
            { state_line("transcribing"),
                R"(voice://transcript {"text":"hello","source":"palette","elapsedMs":)",
                state_line("idle") } },
    };
    auto recorder = make();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.samples);
        events.clear();
        ASSERT_FALSE(recorder->start("palette"));
        if (c.samples > 0) {
            ASSERT_TRUE(audio.feed(samples(c.samples)));
        }
        EXPECT_FALSE(recorder->stop(false));
        ASSERT_TRUE(events.wait_for_count(1 + c.events.size()));
        auto lines = events.lines();
        ASSERT_EQ(lines.size(), 1 + c.events.size());
        EXPECT_EQ(lines[0], state_line("recording"));
        for (std::size_t i = 0; i < c.events.size(); ++i)
            EXPECT_EQ(lines[i + 1].substr(0, c.events[i].size()), c.events[i]);
    }
    ASSERT_EQ(server.seen().size(), 1u);
    // 4800 samples at 16 kHz in the form.
    EXPECT_EQ(
        server.seen()[0].body.size(), build_transcription_body("whisper-1", std::string(9644, 'x')).size());
}

TEST_F(Recorder, WatchdogEndsASilentRecording)
{
    auto recorder = make(VoiceTimings { .watchdog = 300ms });
    ASSERT_FALSE(recorder->start("palette"));
    ASSERT_TRUE(events.wait_for_state("idle"));
    EXPECT_EQ(events.lines(),
        (std::vector<std::string> { state_line("recording"),
            error_line("no-audio", "microphone produced no audio samples (blocked access or dead device)"),
            state_line("idle") }));
    EXPECT_FALSE(recorder->recording());
    EXPECT_EQ(audio.streams_alive(), 0);
    EXPECT_FALSE(recorder->stop(false));
    EXPECT_EQ(events.all().size(), 3u);
}

// A WAV file of 16-bit mono at 16 kHz whose data chunk holds these bytes.
std::string wav_with_data(std::string const& data)
{
    auto le = [](std::uint32_t v, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i)
            out += static_cast<char>((v >> (8 * i)) & 0xFF);
        return out;
    };
    return "RIFF" + le(static_cast<std::uint32_t>(36 + data.size()), 4) + "WAVEfmt " + le(16, 4) + le(1, 2)
        + le(1, 2) + le(16000, 4) + le(32000, 4) + le(2, 2) + le(16, 2) + "data"
        + le(static_cast<std::uint32_t>(data.size()), 4) + data;
}

TEST_F(Recorder, FileInputWithoutSamplesEndsByTheStopOrTheWatchdog)
{
    auto folder = test::make_temp_dir("wav");
    std::string const files[] = { wav_with_data(""), wav_with_data(std::string(1, '\x7f')) };
    for (std::size_t i = 0; i < std::size(files); ++i) {
        auto path = folder / ("silent" + std::to_string(i) + ".wav");
        test::write_text(path, files[i]);
        FileAudioInput input(path);
        for (bool by_stop : { true, false }) {
            SCOPED_TRACE(path.filename().string() + (by_stop ? " stop" : " watchdog"));
            events.clear();
            auto recorder = make(VoiceTimings { .watchdog = by_stop ? 1h : 300ms }, &input);
            ASSERT_FALSE(recorder->start("palette"));
            if (by_stop) {
                EXPECT_FALSE(recorder->stop(false));
            }
            ASSERT_TRUE(events.wait_for_state("idle"));
            EXPECT_EQ(events.lines(),
                (std::vector<std::string> { state_line("recording"),
                    error_line("no-audio", by_stop ? message::STOP_NO_SAMPLES : message::WATCHDOG_NO_SAMPLES),
                    state_line("idle") }));
            EXPECT_FALSE(recorder->recording());
        }
    }
    EXPECT_TRUE(server.seen().empty());
}

TEST_F(Recorder, WatchdogLeavesARecordingThatHasSamples)
{
    audio.on_play = { samples(480) };
    auto recorder = make(VoiceTimings { .watchdog = 100ms });
    ASSERT_FALSE(recorder->start("palette"));
    // The watchdog has looked once the recording's timer threads but the auto-stop have returned.
    EXPECT_TRUE(qf::test::wait_until([&] { return recorder->live_threads() == 2; }));
    EXPECT_TRUE(recorder->recording());
    EXPECT_EQ(events.lines(), (std::vector<std::string> { state_line("recording") }));
}

TEST_F(Recorder, TimersOfAnEndedRecordingEndWithItAndNeverTouchALaterOne)
{
    // Default delays: a timer that slept them out would keep its thread for a minute.
    auto recorder = make();
    ASSERT_FALSE(recorder->start("palette"));
    EXPECT_FALSE(recorder->stop(true));
    EXPECT_TRUE(qf::test::wait_until([&] { return recorder->live_threads() == 0; }));

    ASSERT_FALSE(recorder->start("selftest"));
    EXPECT_TRUE(recorder->recording());
    ASSERT_TRUE(audio.feed(samples(14400)));
    EXPECT_FALSE(recorder->stop(false));
    ASSERT_TRUE(events.wait_for_count(6));
    auto lines = events.lines();
    EXPECT_EQ(lines[2], state_line("recording", "selftest"));
    EXPECT_EQ(lines[3], state_line("transcribing", "selftest"));
    EXPECT_EQ(lines[5], state_line("idle", "selftest"));
}

TEST_F(Recorder, AutoStopTranscribesItsOwnRecording)
{
    auto recorder = make(VoiceTimings { .watchdog = 10s, .auto_stop = 300ms });
    ASSERT_FALSE(recorder->start("palette"));
    ASSERT_TRUE(audio.feed(samples(24000)));
    ASSERT_TRUE(events.wait_for_state("idle"));
    auto lines = events.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], state_line("transcribing"));
    EXPECT_EQ(lines[2].rfind(R"(voice://transcript {"text":"hello","source":"palette")", 0), 0u);
    EXPECT_EQ(lines[3], state_line("idle"));
    EXPECT_FALSE(recorder->recording());
}

TEST_F(Recorder, TwoStopsAtOnceEndTheRecordingOnce)
{
    auto recorder = make();
    ASSERT_FALSE(recorder->start("palette"));
    auto first = std::async(std::launch::async, [&] { return recorder->stop(true); });
    auto second = std::async(std::launch::async, [&] { return recorder->stop(true); });
    EXPECT_FALSE(first.get());
    EXPECT_FALSE(second.get());
    EXPECT_EQ(events.lines(), (std::vector<std::string> { state_line("recording"), state_line("idle") }));
}

TEST_F(Recorder, StopWaitsForASlowDeviceNoLongerThanTheCaptureStopWait)
{
    // The device takes 8 s to let go; the stop goes on after its own 200 ms wait.
    audio.release_delay = 8s;
    auto recorder = make(VoiceTimings { .capture_stop_wait = 200ms });
    ASSERT_FALSE(recorder->start("palette"));
    ASSERT_TRUE(audio.feed(samples(100)));
    auto const asked = std::chrono::steady_clock::now();
    EXPECT_FALSE(recorder->stop(false));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 6s);
    EXPECT_EQ(audio.streams_alive(), 1);
    EXPECT_EQ(events.lines().back(), state_line("idle"));
}

TEST_F(Recorder, ClosingEndsRunningRecordingsAndRequests)
{
    server.answer(200, "", "application/json", test::FakeTranscriber::Mode::HangBeforeHeaders);
    auto recorder = make();
    ASSERT_FALSE(recorder->start("palette"));
    ASSERT_TRUE(audio.feed(samples(48000)));
    EXPECT_FALSE(recorder->stop(false));
    ASSERT_FALSE(recorder->start("selftest"));
    auto const closing = std::chrono::steady_clock::now();
    recorder.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - closing, 10s);
    EXPECT_EQ(audio.streams_alive(), 0);
}

} // namespace qf::voice
