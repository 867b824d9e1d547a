#pragma once

// The recording slot and the life of a recording: start (settings, consent pre-check, busy check, opening
// the capture, storing the recording, "recording"), stop and cancel, the watchdog that ends a recording
// whose microphone delivered nothing, and the auto-stop. At most one recording at a time, for both sources.
//
// A watchdog and an auto-stop belong to the recording whose start launched them: each acts only while that
// recording is still in the slot, never on a later one, and ends as soon as its recording has ended.
//
// Every thread the recorder starts (captures, timers, transcriptions) is owned by it; the destructor asks
// them to end (a running request is cancelled) and joins them.

#include "voice/audio_input.h"
#include "voice/capture.h"
#include "voice/engine.h"
#include "voice/records.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

namespace qf::platform {
class HttpClient;
}

namespace qf::voice {

struct VoiceTimings {
    std::chrono::milliseconds watchdog { 1500 };
    std::chrono::milliseconds auto_stop { 60250 };
    std::chrono::milliseconds capture_stop_wait { 2000 };
    std::chrono::milliseconds stop_poll { 250 };
    std::chrono::milliseconds request_timeout { 30000 };
};

enum class ConsentRoot { LocalMachine, CurrentUser };
// The raw REG_SZ bytes of "Value" under a key, nullopt when they cannot be read.
using ReadConsentValue = std::function<std::optional<std::string>(ConsentRoot root, std::string const& key)>;

struct VoiceHost {
    AudioInput& audio;
    platform::HttpClient const& http;
    ReadSetting read_setting;
    EmitEvent emit;
    bool microphone_precheck { false };
    ReadConsentValue read_consent;
    VoiceTimings timings {};
};

class VoiceRecorder {
public:
    explicit VoiceRecorder(VoiceHost host);
    ~VoiceRecorder();
    VoiceRecorder(VoiceRecorder const&) = delete;
    VoiceRecorder& operator=(VoiceRecorder const&) = delete;

    // Answers once the capture has reported its start; an error leaves nothing open and emits nothing.
    std::optional<VoiceError> start(VoiceSource const& source);
    // Takes the recording out of the slot and ends it: cancel drops the samples, stop transcribes them on
    // a thread of its own when they are long enough. Nothing to stop answers nothing.
    std::optional<VoiceError> stop(bool cancel);

    bool recording() const;
    // Threads of the recorder that have not returned yet (captures, timers, transcriptions).
    std::size_t live_threads();

private:
    struct Session {
        std::uint64_t id { 0 };
        Sender<Signal> stop_signal;
        Receiver<Signal> done_signal;
        VoiceSource source;
        std::chrono::steady_clock::time_point started_at;
        std::shared_ptr<SampleBuffer> samples;
        std::uint32_t sample_rate { 0 };
    };

    std::optional<VoiceError> consent_check() const;
    std::optional<VoiceError> stop_session(std::optional<std::uint64_t> only, bool cancel);
    void watchdog(std::uint64_t id, VoiceSource source, std::chrono::steady_clock::time_point due,
        std::stop_token token);
    void auto_stop(std::uint64_t id, std::chrono::steady_clock::time_point due, std::stop_token token);
    // True when the deadline passed with recording `id` still in the slot; false as soon as it left.
    bool still_recording_at(
        std::uint64_t id, std::chrono::steady_clock::time_point due, std::stop_token token);
    bool holds(std::uint64_t id) const; // called with m_slot_mutex held
    // Starts an owned thread; false once the recorder is closing.
    bool spawn(std::function<void(std::stop_token)> body);
    void emit_state(char const* state, VoiceSource const& source);
    void emit_error(std::string const& code, VoiceSource const& source, std::string const& message);

    VoiceHost m_host;
    TranscriptionContext m_transcription;

    mutable std::mutex m_slot_mutex; // Guards m_slot and m_next_id.
    std::condition_variable_any m_slot_changed;
    std::optional<Session> m_slot;
    std::uint64_t m_next_id { 1 };

    struct Owned {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    std::mutex m_threads_mutex; // Guards m_threads and m_closing.
    std::list<Owned> m_threads;
    bool m_closing { false };
};

} // namespace qf::voice
