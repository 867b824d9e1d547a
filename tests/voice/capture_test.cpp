/*
 * Checks voice capture from the mixing of raw device blocks up to opening and stopping a stream.
 * The mixing tests call the on_capture_data functions directly on a SampleBuffer. The others pass
 * a FakeAudio or a FileAudioInput to open_voice_capture, and those that get a capture and stop it
 * read the samples back through stop_capture. Where a test keeps capture threads, its Threads
 * object is declared after the audio source, so the threads are joined before the source they use
 * is destroyed.
 */
#include "test_env.h"
#include "voice/capture.h"
#include "voice/file_input.h"
#include "voice_support.h"

#include <gtest/gtest.h>

#include <thread>

namespace qf::voice {

namespace {

// Starts out filled with silence, so a test can begin just below the cap without feeding ninety
// seconds of sound.
std::shared_ptr<SampleBuffer> buffer_with(std::size_t count)
{
    auto buffer = std::make_shared<SampleBuffer>();
    buffer->samples.assign(count, 0.0f);
    return buffer;
}

// Spawns the capture thread as the recorder does, but owned by the test.
struct Threads {
    // Destroying or clearing these requests a stop and joins, so it waits until the capture thread
    // has ended.
    std::vector<std::jthread> threads;
    // The returned function points back to this object and must not be called after it is gone.
    // Its true means that the thread runs; false makes the opening fail.
    SpawnThread spawn()
    {
        return [this](std::function<void(std::stop_token)> body) {
            threads.emplace_back(std::move(body));
            return true;
        };
    }
};

} // namespace

TEST(Capture, MixesEachFormatToMonoFloats)
{
    auto buffer = std::make_shared<SampleBuffer>();
    CaptureCallbackState stereo { buffer, 2, 1000 };
    // Two stereo frames: 16384 and -16384 cancel out to 0, and twice 32767 gives 32767 / 32768 =
    // 0.999969482421875.
    std::int16_t const i16[] = { 16384, -16384, 32767, 32767 };
    on_capture_data_i16(stereo, i16);
    CaptureCallbackState mono { buffer, 1, 1000 };
    // Unsigned samples are centred on 32768, so 0 becomes -1, 32768 becomes 0 and 65535 becomes
    // 32767 / 32768.
    std::uint16_t const u16[] = { 0, 32768, 65535 };
    on_capture_data_u16(mono, u16);
    CaptureCallbackState three { buffer, 3, 1000 };
    float const f32[] = { 0.3f, 0.3f, 0.6f };
    on_capture_data_f32(three, f32);
    // A block that is not a whole number of frames: the short last frame is its own mean.
    float const ragged[] = { 0.2f, 0.4f, 1.0f };
    // 0.2 and 0.4 form a full frame with the mean 0.3, and 1.0 is left alone and stays 1.0.
    on_capture_data_f32(stereo, ragged);

    // The blocks share one buffer and append in call order: 2 stereo, 3 mono, 1 three-channel and
    // 2 ragged frames.
    ASSERT_EQ(buffer->samples.size(), 8u);
    EXPECT_EQ(buffer->samples[0], 0.0f);
    EXPECT_EQ(buffer->samples[1], 0.999969482421875f);
    EXPECT_EQ(buffer->samples[2], -1.0f);
    EXPECT_EQ(buffer->samples[3], 0.0f);
    EXPECT_EQ(buffer->samples[4], 0.999969482421875f);
    EXPECT_FLOAT_EQ(buffer->samples[5], 0.4f);
    // Compared exactly as well: the sum in channel order divided by the channel count, which
    // another order of operations could round differently.
    EXPECT_EQ(buffer->samples[5], (0.3f + 0.3f + 0.6f) / 3.0f);
    EXPECT_FLOAT_EQ(buffer->samples[6], 0.3f);
    EXPECT_EQ(buffer->samples[7], 1.0f);
}

// A frame of zero samples could not be cut or averaged, so each sample becomes a frame of its own.
TEST(Capture, ZeroChannelsMixAsOne)
{
    auto buffer = std::make_shared<SampleBuffer>();
    CaptureCallbackState none { buffer, 0, 1000 };
    float const block[] = { 0.1f, 0.2f };
    on_capture_data_f32(none, block);
    EXPECT_EQ(buffer->samples, (std::vector<float> { 0.1f, 0.2f }));
}

TEST(Capture, StopsGrowingAtNinetySecondsButAppendsTheCrossingBlockWhole)
{
    // The cap is ninety times the sample rate, for example 16000 * 90 = 1,440,000, and a rate of 0
    // allows no samples.
    EXPECT_EQ(sample_cap(16000), 1'440'000u);
    EXPECT_EQ(sample_cap(44100), 3'969'000u);
    EXPECT_EQ(sample_cap(48000), 4'320'000u);
    EXPECT_EQ(sample_cap(0), 0u);

    // Two samples below the cap there is still room, so the next block of 480 goes in whole and
    // ends 478 above it. The block after that finds the cap passed and adds nothing.
    auto buffer = buffer_with(4'320'000 - 2);
    CaptureCallbackState state { buffer, 1, sample_cap(48000) };
    std::vector<float> block(480, 0.5f);
    on_capture_data_f32(state, block);
    EXPECT_EQ(buffer->samples.size(), 4'320'000u - 2 + 480);
    on_capture_data_f32(state, block);
    EXPECT_EQ(buffer->samples.size(), 4'320'000u - 2 + 480);
}

TEST(Capture, ReportsWhyTheStartFailed)
{
    struct Case {
        char const* name;
        std::function<void(test::FakeAudio&)> setup;
        std::optional<std::string> text; // nullopt: the no-device kind
        // Also true for the failed build, where the attempt itself counts.
        bool stream_built;
    };
    // An unsupported sample format ends as no device before a stream is built, while failures of
    // the device itself keep their text and name the step.
    Case const cases[] = {
        { "no device", [](test::FakeAudio& a) { a.has_device = false; }, std::nullopt, false },
        { "8-bit", [](test::FakeAudio& a) { a.config.format = SampleFormat::U8; }, std::nullopt, false },
        { "32-bit int", [](test::FakeAudio& a) { a.config.format = SampleFormat::I32; }, std::nullopt,
            false },
        { "64-bit float", [](test::FakeAudio& a) { a.config.format = SampleFormat::F64; }, std::nullopt,
            false },
        { "config", [](test::FakeAudio& a) { a.config_error = "device busy"; },
            "default input config failed: device busy", false },
        { "build", [](test::FakeAudio& a) { a.build_error = "no access"; },
            "build input stream failed: no access", true },
        { "play", [](test::FakeAudio& a) { a.play_error = "stalled"; }, "input stream play failed: stalled",
            true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeAudio audio;
        c.setup(audio);
        Threads threads;
        auto opened = open_voice_capture(audio, threads.spawn());
        ASSERT_TRUE(std::holds_alternative<CaptureInitError>(opened));
        auto const& error = std::get<CaptureInitError>(opened);
        if (c.text)
            EXPECT_EQ(std::get<std::string>(error), *c.text);
        else
            EXPECT_TRUE(std::holds_alternative<NoDevice>(error));
        EXPECT_EQ(audio.streams_built() > 0, c.stream_built);
        // Joins the capture thread first, so the count below cannot catch a stream that is still
        // being released.
        threads.threads.clear();
        EXPECT_EQ(audio.streams_alive(), 0);
    }
}

// The spawner returns false without running the body, so the opening must give up at once and not
// wait for a thread that never reports.
TEST(Capture, RefusedThreadCountsAsNoDevice)
{
    test::FakeAudio audio;
    auto opened = open_voice_capture(audio, [](std::function<void(std::stop_token)>) { return false; });
    ASSERT_TRUE(std::holds_alternative<CaptureInitError>(opened));
    EXPECT_TRUE(std::holds_alternative<NoDevice>(std::get<CaptureInitError>(opened)));
}

TEST(Capture, StopEndsTheStreamBeforeTheDoneNoticeAndKeepsTheSamples)
{
    test::FakeAudio audio;
    Threads threads;
    auto opened
        = open_voice_capture(audio, threads.spawn(), CaptureTimings { std::chrono::milliseconds(250) });
    ASSERT_TRUE(std::holds_alternative<VoiceCapture>(opened));
    auto capture = std::move(std::get<VoiceCapture>(opened));
    EXPECT_EQ(capture.sample_rate, 48000u);
    // feed tells whether a stream took the samples, which is how the end of the test sees that
    // none is left.
    ASSERT_TRUE(audio.feed({ 0.25f, -0.25f, 0.5f }));
    EXPECT_EQ(audio.streams_alive(), 1);

    auto const asked = std::chrono::steady_clock::now();
    auto samples = stop_capture(std::move(capture.stop_signal), std::move(capture.done_signal),
        std::move(capture.samples), std::chrono::seconds(60));
    // The done notice came once the stream was gone, long before the wait would have run out.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(30));
    // Checked without any waiting: stop_capture has returned on the done notice, so the stream
    // must already be gone.
    EXPECT_EQ(audio.streams_alive(), 0);
    EXPECT_EQ(samples, (std::vector<float> { 0.25f, -0.25f, 0.5f }));
    EXPECT_FALSE(audio.feed({ 1.0f }));
}

TEST(Capture, DroppingTheCaptureReleasesTheDevice)
{
    test::FakeAudio audio;
    Threads threads;
    auto opened = open_voice_capture(audio, threads.spawn());
    ASSERT_TRUE(std::holds_alternative<VoiceCapture>(opened));
    opened = CaptureInitError { NoDevice {} }; // drops the stop sender: the thread sees the channel closed
    auto const cap = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The thread has to end by itself here. Clearing threads would request a stop as well and hide
    // whether the dropped sender is enough.
    while (audio.streams_alive() > 0 && std::chrono::steady_clock::now() < cap)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(audio.streams_alive(), 0);
}

TEST(Capture, StopGoesOnWithWhatItHasWhenTheDoneNoticeNeverComes)
{
    test::FakeAudio audio;
    // The release takes ten times as long as the 300 ms that stop_capture is given below, so the
    // done notice cannot arrive in time.
    audio.release_delay = std::chrono::seconds(3);
    Threads threads;
    auto opened = open_voice_capture(audio, threads.spawn());
    ASSERT_TRUE(std::holds_alternative<VoiceCapture>(opened));
    auto capture = std::move(std::get<VoiceCapture>(opened));
    audio.feed({ 0.1f });
    auto const asked = std::chrono::steady_clock::now();
    auto samples = stop_capture(std::move(capture.stop_signal), std::move(capture.done_signal),
        std::move(capture.samples), std::chrono::milliseconds(300));
    // The lower bound shows that the full wait was used before giving up on the notice.
    EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(300));
    EXPECT_EQ(samples, (std::vector<float> { 0.1f }));
}

TEST(FileInput, PlaysSpokenFixturesInTheirOwnFormat)
{
    struct Case {
        unsigned rate, channels;
        char const* encoding;
        unsigned bits;
        std::optional<SampleFormat> format; // nullopt: the capture refuses it as no device
    };
    Case const cases[] = {
        { 16000, 1, "signed-integer", 16, SampleFormat::I16 },
        { 48000, 2, "signed-integer", 16, SampleFormat::I16 },
        { 44100, 1, "floating-point", 32, SampleFormat::F32 },
        { 8000, 1, "unsigned-integer", 8, std::nullopt },
        { 48000, 1, "signed-integer", 32, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " " + c.encoding + " " + std::to_string(c.bits));
        auto file = test::speech_fixture(c.rate, c.channels, c.encoding, c.bits);
        ASSERT_FALSE(file.empty());
        FileAudioInput input(file);
        Threads threads;
        auto opened = open_voice_capture(input, threads.spawn());
        // These files are refused for their sample format, just as the fake device is with U8 and
        // I32.
        if (!c.format) {
            ASSERT_TRUE(std::holds_alternative<CaptureInitError>(opened));
            EXPECT_TRUE(std::holds_alternative<NoDevice>(std::get<CaptureInitError>(opened)));
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<VoiceCapture>(opened));
        auto capture = std::move(std::get<VoiceCapture>(opened));
        EXPECT_EQ(capture.sample_rate, c.rate);
        // The file's frames arrive in full (about 1.5 s of speech), then the device falls silent.
        auto const frames = [&] {
            // The capture may still be appending on another thread, so the size is read under the
            // buffer's lock.
            std::scoped_lock lock(capture.samples->mutex);
            return capture.samples->samples.size();
        };
        auto const cap = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::size_t seen = 0;
        while (std::chrono::steady_clock::now() < cap) {
            auto now = frames();
            // Two equal counts 50 ms apart mean that the file has played out. Asking for more than
            // zero keeps the loop from ending before the first block arrives.
            if (now > 0 && now == seen)
                break;
            seen = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        auto samples = stop_capture(std::move(capture.stop_signal), std::move(capture.done_signal),
            std::move(capture.samples), std::chrono::seconds(2));
        // The samples are mixed to mono, so the count is compared with the rate alone, whatever
        // the number of channels: 1.5 s at 48000 gives 72,000.
        EXPECT_GT(samples.size(), c.rate); // more than a second
        EXPECT_LT(samples.size(), c.rate * 4);
        float peak = 0;
        for (float v : samples)
            peak = std::max(peak, std::abs(v));
        // Silence of the right length would pass the size checks, so the peak has to show real
        // sound.
        EXPECT_GT(peak, 0.05f);
        EXPECT_LE(peak, 1.0f);
    }
}

TEST(FileInput, MissingFileIsNoDeviceAndDamagedFileFailsItsConfiguration)
{
    auto folder = test::make_temp_dir("wav");
    FileAudioInput missing(folder / "none.wav");
    EXPECT_EQ(missing.default_input_device(), nullptr);

    // The length is given because the text holds zero bytes, at which it would otherwise end. The
    // header's size of 4 covers just the word WAVE, so no chunk follows.
    test::write_text(folder / "bad.wav", std::string("RIFF\x04\0\0\0WAVE", 12));
    FileAudioInput damaged(folder / "bad.wav");
    Threads threads;
    auto opened = open_voice_capture(damaged, threads.spawn());
    ASSERT_TRUE(std::holds_alternative<CaptureInitError>(opened));
    // Unlike the missing file, a damaged one still offers a device, and it fails when that device
    // is asked for its configuration.
    EXPECT_EQ(std::get<std::string>(std::get<CaptureInitError>(opened)),
        "default input config failed: no data chunk");
}

} // namespace qf::voice
