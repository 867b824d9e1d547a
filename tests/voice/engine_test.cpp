#include "common/json_full.h"
#include "common/text.h"
#include "platform/http_client.h"
#include "voice/engine.h"
#include "voice_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace qf::voice {

namespace {

platform::HostHttpClient const HTTP; // the program's client

std::uint32_t u32_at(std::string const& b, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

ReadSetting settings_of(std::map<std::string, std::string> values)
{
    return [values = std::move(values)](std::string const& key) {
        auto it = values.find(key);
        return it == values.end() ? std::string() : it->second;
    };
}

} // namespace

TEST(Resample, ConvertsAndClampsSamplesToSixteenBits)
{
    std::vector<float> s { 1.5f, -1.5f, 0.5f, -1.0f, 1.0f, std::nanf(""), 0.0f, -0.5f };
    auto out = resample_to_16k(s, 16000);
    EXPECT_EQ(out, (std::vector<std::int16_t> { 32767, -32767, 16383, -32767, 32767, 0, 0, -16383 }));
}

TEST(Resample, PicksOrInterpolatesSamplesByRate)
{
    // 48 kHz: every third input.
    std::vector<float> s48(14400);
    for (std::size_t i = 0; i < s48.size(); ++i)
        s48[i] = static_cast<float>(i % 100) / 100.0f;
    auto out48 = resample_to_16k(s48, 48000);
    ASSERT_EQ(out48.size(), 4800u);
    for (std::size_t i = 0; i < out48.size(); i += 97)
        EXPECT_EQ(out48[i], static_cast<std::int16_t>(s48[3 * i] * 32767.0f)) << i;
    EXPECT_EQ(encode_wav(out48).size(), 9644u);
    EXPECT_EQ(encode_wav(resample_to_16k(std::vector<float>(4800, 0.1f), 16000)).size(), 9644u);

    // 8 kHz: doubled, the odd outputs halfway between neighbours, the last one held.
    std::vector<float> s8(2400);
    for (std::size_t i = 0; i < s8.size(); ++i)
        s8[i] = (i % 2 == 0) ? 0.5f : -0.25f;
    auto out8 = resample_to_16k(s8, 8000);
    ASSERT_EQ(out8.size(), 4800u);
    EXPECT_EQ(out8[0], 16383);
    EXPECT_EQ(out8[1], static_cast<std::int16_t>(0.125f * 32767.0f));
    EXPECT_EQ(out8[2], static_cast<std::int16_t>(-0.25f * 32767.0f));
    EXPECT_EQ(out8[4798], out8[4799]);
    EXPECT_EQ(out8[4799], static_cast<std::int16_t>(-0.25f * 32767.0f));

    // Fewer inputs than one step: nothing.
    EXPECT_TRUE(resample_to_16k(std::vector<float>(2, 0.5f), 48000).empty());
    EXPECT_TRUE(resample_to_16k({}, 44100).empty());
    EXPECT_EQ(resample_to_16k(std::vector<float>(441, 0.5f), 44100).size(), 160u);
}

TEST(Wav, WritesTheHeaderAndLittleEndianSamples)
{
    std::int16_t const samples[] = { 1, -2, 0x1234 };
    auto wav = encode_wav(samples);
    std::string const expected_header = std::string("RIFF") + std::string("\x2A\0\0\0", 4) + "WAVEfmt "
        + std::string("\x10\0\0\0\x01\0\x01\0\x80\x3E\0\0\0\x7D\0\0\x02\0\x10\0", 20) + "data"
        + std::string("\x06\0\0\0", 4);
    EXPECT_EQ(wav.substr(0, 44), expected_header);
    EXPECT_EQ(wav.substr(44), std::string("\x01\x00\xFE\xFF\x34\x12", 6));
    auto empty = encode_wav({});
    EXPECT_EQ(empty.size(), 44u);
    EXPECT_EQ(u32_at(empty, 4), 36u);
    EXPECT_EQ(u32_at(empty, 40), 0u);
}

TEST(Multipart, BuildsTheBodyByteForByte)
{
    auto body = build_transcription_body("whisper-1", std::string("WAV\0DATA", 8));
    std::string const expected = "--qfd-voice-boundary-7f3a1c9d\r\n"
                                 "Content-Disposition: form-data; name=\"model\"\r\n\r\n"
                                 "whisper-1\r\n"
                                 "--qfd-voice-boundary-7f3a1c9d\r\n"
                                 "Content-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n"
                                 "Content-Type: audio/wav\r\n\r\n"
        + std::string("WAV\0DATA", 8) + "\r\n--qfd-voice-boundary-7f3a1c9d--\r\n";
    EXPECT_EQ(body, expected);
}

TEST(SttSettings, TrimsValuesAndRefusesEmptyOnes)
{
    struct Case {
        char const* url;
        char const* model;
        char const* key;
        char const* expected_url; // nullptr: not configured
    };
    Case const cases[] = {
        { "  https://stt.example/v1///  ", " whisper-1 ", " k ", "https://stt.example/v1" },
        { "https://stt.example/v1/ /", "m", "k", "https://stt.example/v1/ " },
        { "\u3000https://stt.example\u00A0", "m", "k", "https://stt.example" },
        { "///", "m", "k", nullptr },
        { " \t ", "m", "k", nullptr },
        { "https://stt.example", " ", "k", nullptr },
        { "https://stt.example", "m", "\u2003", nullptr },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        auto config = read_stt_settings(settings_of(
            { { "power.sttBaseUrl", c.url }, { "power.sttModel", c.model }, { "power.sttApiKey", c.key } }));
        if (!c.expected_url) {
            ASSERT_TRUE(std::holds_alternative<VoiceError>(config));
            auto const& e = std::get<VoiceError>(config);
            EXPECT_EQ(e.code, "not-configured");
            EXPECT_EQ(e.message, "stt base URL / model / API key must be configured first");
            EXPECT_EQ(e.status, 0);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<SttConfig>(config));
        EXPECT_EQ(std::get<SttConfig>(config).base_url, c.expected_url);
        EXPECT_EQ(std::get<SttConfig>(config).model, trim_unicode_space(c.model));
        EXPECT_EQ(std::get<SttConfig>(config).api_key, trim_unicode_space(c.key));
    }
    // An empty base URL answers before the model and the key are read.
    std::vector<std::string> read;
    (void)read_stt_settings([&](std::string const& key) {
        read.push_back(key);
        return std::string(" / ");
    });
    EXPECT_EQ(read, (std::vector<std::string> { "power.sttBaseUrl" }));
}

class Transcription : public ::testing::Test {
protected:
    TranscriptionContext context(
        std::string const& base_url, std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        return TranscriptionContext { HTTP,
            settings_of({ { "power.sttBaseUrl", base_url }, { "power.sttModel", "whisper-1" },
                { "power.sttApiKey", "sk-secret" } }),
            [this](std::string const& name, Json const& payload) { events.add(name, payload); }, timeout };
    }
    TranscriptionJob job(std::size_t samples = 4800)
    {
        return TranscriptionJob { std::vector<float>(samples, 0.25f), "palette",
            std::chrono::steady_clock::now(), 16000 };
    }

    test::FakeTranscriber server;
    test::EventLog events;
};

TEST_F(Transcription, SendsTheRecordingAndEmitsTheTextAsReceived)
{
    server.answer(200, R"({"text":" hello world ","language":"en"})");
    auto started = std::chrono::steady_clock::now() - std::chrono::milliseconds(2449);
    auto j = job();
    j.started_at = started;
    transcribe(context(server.base_url() + "/"), std::move(j));

    auto seen = server.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].authorization, "Bearer sk-secret");
    EXPECT_EQ(seen[0].content_type, "multipart/form-data; boundary=qfd-voice-boundary-7f3a1c9d");
    auto wav = encode_wav(resample_to_16k(std::vector<float>(4800, 0.25f), 16000));
    EXPECT_TRUE(seen[0].body == build_transcription_body("whisper-1", wav))
        << seen[0].body.size() << " bytes";

    auto all = events.all();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].first, "voice://transcript");
    EXPECT_EQ(all[0].second["text"], " hello world ");
    EXPECT_EQ(all[0].second["source"], "palette");
    EXPECT_GE(all[0].second["elapsedMs"].get<std::uint64_t>(), 2449u);
    EXPECT_LT(all[0].second["elapsedMs"].get<std::uint64_t>(), 60000u);
    EXPECT_EQ(all[0].second.dump().find("\"text\""), 1u); // key order: text, source, elapsedMs
    EXPECT_EQ(events.lines()[1], R"(voice://state {"state":"idle","source":"palette"})");
}

TEST_F(Transcription, MapsEveryReplyToItsError)
{
    struct Case {
        int status;
        char const* body;
        char const* type;
        char const* error_line; // the voice://error event
    };
    Case const cases[] = {
        { 500, "<html>oops</html>", "text/html", "server transcription response decode failed: " },
        { 500, R"({"error":"boom"})", "application/json", "server transcription failed with HTTP 500" },
        { 401, R"({"error":"bad key"})", "application/json",
            "unauthorized transcription service rejected the API key" },
        { 403, R"({})", "application/json", "unauthorized transcription service rejected the API key" },
        { 401, "denied", "text/plain", "server transcription response decode failed: " },
        { 429, R"({"error":"slow down"})", "application/json", "server transcription failed with HTTP 429" },
        { 200, R"({"text":"   "})", "application/json",
            "no-speech transcription returned no speech content" },
        { 200, R"({"text":42})", "application/json", "server transcription response missing text field" },
        { 200, R"({"words":[]})", "application/json", "server transcription response missing text field" },
        { 200, R"(["text"])", "application/json", "server transcription response missing text field" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        events.clear();
        server.answer(c.status, c.body, c.type);
        transcribe(context(server.base_url()), job());
        auto all = events.all();
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(all[0].first, "voice://error");
        auto line
            = all[0].second["code"].get<std::string>() + " " + all[0].second["message"].get<std::string>();
        EXPECT_EQ(line.substr(0, std::string(c.error_line).size()), c.error_line);
        EXPECT_FALSE(all[0].second.contains("status"));
        EXPECT_EQ(all[0].second.dump().find("sk-secret"), std::string::npos);
        EXPECT_EQ(all[1].second["state"], "idle");
    }
}

TEST_F(Transcription, TransportFailuresAreNetworkErrorsNamingTheUrlNotTheKey)
{
    struct Case {
        std::string base_url;
        std::string key;
        char const* why;
        std::string shown; // the address as the message names it; empty: the base URL as it is
    };
    Case const cases[] = {
        { "http://127.0.0.1:1/v1", "sk-secret", "", "" },
        { "not a url", "sk-secret", "the URL is not an absolute http or https URL", "" },
        { server.base_url(), "sk-\nsecret", "the API key is not a valid header value", "" },
        // User information of the address is a secret as well.
        { "http://me:secret@127.0.0.1:1/v1", "sk-key", "", "http://***@127.0.0.1:1/v1" },
        { "ftp://me:secret@127.0.0.1/v1", "sk-key", "the URL is not an absolute http or https URL",
            "ftp://***@127.0.0.1/v1" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.base_url);
        auto ctx = context(c.base_url);
        ctx.read_setting = settings_of(
            { { "power.sttBaseUrl", c.base_url }, { "power.sttModel", "m" }, { "power.sttApiKey", c.key } });
        SttConfig config { c.base_url, "m", c.key };
        auto outcome = request_transcription(ctx, config, encode_wav({}), {});
        ASSERT_TRUE(std::holds_alternative<VoiceError>(outcome));
        auto const& e = std::get<VoiceError>(outcome);
        EXPECT_EQ(e.code, "network");
        EXPECT_EQ(e.status, 0);
        auto prefix = "transcription request failed (" + (c.shown.empty() ? c.base_url : c.shown)
            + "/audio/transcriptions): ";
        EXPECT_EQ(e.message.substr(0, prefix.size()), prefix);
        EXPECT_NE(e.message.find(c.why), std::string::npos) << e.message;
        EXPECT_EQ(e.message.find("secret"), std::string::npos);
    }
}

TEST_F(Transcription, StallsEndAsNetworkBeforeHeadersAndAsDecodeFailureAfterThem)
{
    auto ctx = context(server.base_url(), std::chrono::milliseconds(800));
    SttConfig config { server.base_url(), "m", "k" };

    server.answer(200, "", "application/json", test::FakeTranscriber::Mode::HangBeforeHeaders);
    auto hung = request_transcription(ctx, config, encode_wav({}), {});
    ASSERT_TRUE(std::holds_alternative<VoiceError>(hung));
    EXPECT_EQ(std::get<VoiceError>(hung).code, "network");

    server.answer(200, "", "application/json", test::FakeTranscriber::Mode::StallInBody);
    auto stalled = request_transcription(ctx, config, encode_wav({}), {});
    ASSERT_TRUE(std::holds_alternative<VoiceError>(stalled));
    EXPECT_EQ(std::get<VoiceError>(stalled).code, "server");
    EXPECT_EQ(std::get<VoiceError>(stalled).status, 200);
    EXPECT_EQ(std::get<VoiceError>(stalled).message.rfind("transcription response decode failed: ", 0), 0u);
}

TEST_F(Transcription, CapsTheReplySize)
{
    server.answer(200, R"({"text":")" + std::string(2 * 1024 * 1024, 'a') + R"("})");
    auto ctx = context(server.base_url());
    auto outcome = request_transcription(ctx, SttConfig { server.base_url(), "m", "k" }, encode_wav({}), {});
    ASSERT_TRUE(std::holds_alternative<VoiceError>(outcome));
    EXPECT_EQ(std::get<VoiceError>(outcome).code, "server");
    EXPECT_EQ(std::get<VoiceError>(outcome).message.rfind("transcription response decode failed: ", 0), 0u);
}

TEST_F(Transcription, SettingsClearedBeforeTheEndGiveNotConfigured)
{
    auto ctx = context(server.base_url());
    ctx.read_setting = settings_of({ { "power.sttBaseUrl", server.base_url() } });
    transcribe(ctx, job());
    EXPECT_EQ(events.lines(),
        (std::vector<std::string> {
            R"(voice://error {"code":"not-configured","message":"stt base URL / model / API key must be configured first","source":"palette"})",
            R"(voice://state {"state":"idle","source":"palette"})" }));
    EXPECT_TRUE(server.seen().empty());
}

} // namespace qf::voice
