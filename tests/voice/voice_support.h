#pragma once

// What the voice tests share: a scriptable input device, a loopback transcription endpoint, a recorder of
// events that waits for what it expects, and speech fixtures spoken by espeak-ng and converted by sox.

#include "common/json.h"
#include "common/process.h"
#include "voice/audio_input.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qf::test {

// An input device the test drives: its configuration or failures are set up front, and the test feeds
// blocks through the running stream's callback.
class FakeAudio final : public voice::AudioInput {
public:
    bool has_device { true };
    std::optional<std::string> config_error;
    voice::InputConfig config { 1, 48000, voice::SampleFormat::F32 };
    std::optional<std::string> build_error;
    std::optional<std::string> play_error;
    // Blocks delivered as soon as the stream plays (on the stream's own thread).
    std::vector<std::vector<float>> on_play;
    // A stream whose destruction waits this long (a device slow to let go).
    std::chrono::milliseconds release_delay { 0 };

    std::unique_ptr<voice::InputDevice> default_input_device() override;

    // Hands a block to the running stream (false when none runs).
    bool feed(std::vector<float> const& block);
    int streams_built() const { return m_built.load(); }
    int streams_alive() const { return m_alive.load(); }

    struct Live {
        std::mutex mutex; // Guards callback.
        std::function<void(std::span<float const>)> callback;
    };
    std::shared_ptr<Live> live() { return m_live; }
    std::atomic<int> m_built { 0 };
    std::atomic<int> m_alive { 0 };

private:
    std::shared_ptr<Live> m_live = std::make_shared<Live>();
};

// Events in arrival order, thread-safe.
class EventLog {
public:
    void add(std::string const& name, Json const& payload);
    std::vector<std::pair<std::string, Json>> all() const;
    // The events as "name {compact payload}" lines.
    std::vector<std::string> lines() const;
    // Waits (at most `cap`) until there are at least `count` events; true when there are.
    bool wait_for_count(std::size_t count, std::chrono::milliseconds cap = std::chrono::seconds(20)) const;
    // Waits until an event of that name carries that state (or any payload when state is empty).
    bool wait_for_state(
        std::string const& state, std::chrono::milliseconds cap = std::chrono::seconds(20)) const;
    void clear();

private:
    mutable std::mutex m_mutex; // Guards m_events.
    mutable std::condition_variable m_cv;
    std::vector<std::pair<std::string, Json>> m_events;
};

// A loopback OpenAI-compatible transcription endpoint on a plain socket (an HTTP library would parse the
// multipart upload instead of keeping its bytes): it answers POST /v1/audio/transcriptions as told, or hangs
// before its headers, or stalls after them, and keeps each request's headers and body byte for byte.
class FakeTranscriber {
public:
    enum class Mode { Answer, HangBeforeHeaders, StallInBody };
    struct Seen {
        std::string path;
        std::string authorization;
        std::string content_type;
        std::string body;
    };

    FakeTranscriber();
    ~FakeTranscriber();

    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/v1"; }
    void answer(
        int status, std::string body, std::string type = "application/json", Mode mode = Mode::Answer);
    std::vector<Seen> seen() const;

private:
    void serve(int client);

    int m_listener { -1 };
    int m_port { 0 };
    std::thread m_thread;
    std::vector<std::thread> m_clients;
    mutable std::mutex m_mutex; // Guards everything below.
    std::condition_variable m_release;
    bool m_released { false };
    int m_status { 200 };
    std::string m_body { R"({"text":"hello"})" };
    std::string m_type { "application/json" };
    Mode m_mode { Mode::Answer };
    std::vector<Seen> m_seen;
};

// Runs a program to its end, capturing its output.
Result<process::Output> run_tool(std::vector<std::string> argv);

std::filesystem::path speech_fixture(
    unsigned rate, unsigned channels, std::string const& encoding, unsigned bits);

} // namespace qf::test
