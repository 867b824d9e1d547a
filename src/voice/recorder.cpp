/*
 * Keeps one recording in `m_slot` and carries it from the open microphone to transcription.
 * `start` opens the capture, stores a Session and launches two timer threads. `stop`, the watchdog
 * and the auto-stop compete to take that Session out under `m_slot_mutex`; whichever takes it ends
 * the capture and emits the events that follow. Samples of sufficient length then go to a
 * transcription thread. Threads come from `spawn` and stay in `m_threads` until a later spawn or
 * the destructor joins them.
 */
#include "voice/recorder.h"

#include "common/json_full.h"
#include "ipc/runtime.h"
#include "platform/windows/microphone_consent.h"

namespace qf::voice {

namespace {

using Clock = std::chrono::steady_clock;

// Recordings shorter than 0.3 s of audio are not sent: rate × 0.3 in single precision, truncated.
std::uint64_t minimum_samples(std::uint32_t sample_rate)
{
    // At 16000 Hz the product is 4800, so 4799 samples are too few and 4800 are enough.
    float const product = static_cast<float>(sample_rate) * 0.3f;
    return product > 0.0f ? static_cast<std::uint64_t>(product) : 0;
}

VoiceError no_device() { return VoiceError { "no-device", message::NO_DEVICE, 0 }; }

} // namespace

VoiceRecorder::VoiceRecorder(VoiceHost host)
    : m_host(std::move(host))
    , m_transcription { m_host.http, m_host.read_setting, m_host.emit, m_host.timings.request_timeout }
{
}

VoiceRecorder::~VoiceRecorder()
{
    std::list<Owned> threads;
    {
        // The list is swapped out so that the joins below run without the lock: an auto-stop that
        // is just ending its recording may call `spawn`, which needs this mutex, and `m_closing`
        // then makes it return false.
        std::scoped_lock lock(m_threads_mutex);
        m_closing = true;
        threads.swap(m_threads);
    }
    for (auto& owned : threads)
        owned.thread.request_stop();
    // Joined as the list goes; a capture ends within one poll, a request is cancelled.
    threads.clear();
    // The session's channel ends close with the slot, which ends a capture no thread waits for.
}

bool VoiceRecorder::spawn(std::function<void(std::stop_token)> body)
{
    // Threads that have returned, joined (at once) when this goes, after the lock is released.
    std::list<Owned> finished;
    std::scoped_lock lock(m_threads_mutex);
    if (m_closing)
        return false;
    for (auto it = m_threads.begin(); it != m_threads.end();) {
        // Splicing moves the node into `finished`, so its successor in `m_threads` must be taken
        // first.
        auto next = std::next(it);
        if (it->finished->load())
            finished.splice(finished.end(), m_threads, it);
        it = next;
    }
    // Shared by the thread and its list entry. The thread sets it as its last step, so one whose
    // flag is true can be joined with hardly any wait.
    auto flag = std::make_shared<std::atomic<bool>>(false);
    try {
        m_threads.push_back(Owned { std::jthread([body = std::move(body), flag](std::stop_token token) {
                                       body(token);
                                       flag->store(true);
                                   }),
            flag });
    } catch (std::system_error const&) {
        return false;
    }
    return true;
}

void VoiceRecorder::emit_state(char const* state, VoiceSource const& source)
{
    m_host.emit(STATE_EVENT, state_payload(state, source));
}

void VoiceRecorder::emit_error(std::string const& code, VoiceSource const& source, std::string const& message)
{
    m_host.emit(ERROR_EVENT, error_payload(code, source, message));
}

// False as soon as a stop or the watchdog has taken the session, though its capture may still be
// ending or its samples being transcribed.
bool VoiceRecorder::recording() const
{
    std::scoped_lock lock(m_slot_mutex);
    return m_slot.has_value();
}

std::size_t VoiceRecorder::live_threads()
{
    std::scoped_lock lock(m_threads_mutex);
    std::size_t live = 0;
    for (auto const& owned : m_threads)
        live += owned.finished->load() ? 0 : 1;
    return live;
}

bool VoiceRecorder::holds(std::uint64_t id) const { return m_slot && m_slot->id == id; }

// Without the pre-check or a reader nothing is refused here. The system-wide value is asked first,
// so its message wins when both deny; an unreadable value goes to `consent_value_denied` as
// nullopt.
std::optional<VoiceError> VoiceRecorder::consent_check() const
{
    if (!m_host.microphone_precheck || !m_host.read_consent)
        return std::nullopt;
    auto denied = [&](ConsentRoot root, char const* key) {
        auto value = m_host.read_consent(root, key);
        return platform::windows::consent_value_denied(
            value ? std::optional<std::string_view>(*value) : std::nullopt);
    };
    if (denied(ConsentRoot::LocalMachine, platform::windows::MICROPHONE_CONSENT_SYSTEM_KEY))
        return VoiceError { "permission", message::CONSENT_SYSTEM, 0 };
    if (denied(ConsentRoot::CurrentUser, platform::windows::MICROPHONE_CONSENT_DESKTOP_APPS_KEY))
        return VoiceError { "permission", message::CONSENT_DESKTOP_APPS, 0 };
    return std::nullopt;
}

std::optional<VoiceError> VoiceRecorder::start(VoiceSource const& source)
{
    auto settings = read_stt_settings(m_host.read_setting);
    if (auto* error = std::get_if<VoiceError>(&settings))
        return *error;
    if (auto denied = consent_check())
        return denied;
    {
        // An early refusal that spares opening the microphone. The slot can still fill while the
        // capture opens, so it is checked again before storing.
        std::scoped_lock lock(m_slot_mutex);
        if (m_slot)
            return voice_busy_error();
    }

    using Opened = std::variant<VoiceCapture, CaptureInitError>;
    CaptureTimings capture_timings { m_host.timings.stop_poll };
    auto spawn_capture = [this](std::function<void(std::stop_token)> body) { return spawn(std::move(body)); };
    auto opened = ipc::Runtime::instance().run_here("voice_start", [&]() -> Result<std::shared_ptr<Opened>> {
        return std::make_shared<Opened>(open_voice_capture(m_host.audio, spawn_capture, capture_timings));
    });
    if (!opened)
        return no_device();
    if (auto* failed = std::get_if<CaptureInitError>(opened->get())) {
        // An init error that carries text becomes a permission error with that text; other kinds
        // answer no-device.
        if (auto* text = std::get_if<std::string>(failed))
            return VoiceError { "permission", *text, 0 };
        return no_device();
    }
    auto& capture = std::get<VoiceCapture>(**opened);

    std::uint64_t id = 0;
    Clock::time_point started_at;
    {
        std::unique_lock lock(m_slot_mutex);
        if (m_slot) {
            lock.unlock();
            // Another start stored its recording meanwhile: dropping this capture's ends stops it.
            opened->reset();
            return voice_busy_error();
        }
        // Ids only grow, so a timer left over from an earlier recording does not match a later
        // one.
        id = m_next_id++;
        started_at = Clock::now();
        m_slot = Session { id, std::move(capture.stop_signal), std::move(capture.done_signal), source,
            started_at, std::move(capture.samples), capture.sample_rate };
    }
    m_slot_changed.notify_all();
    emit_state(STATE_RECORDING, source);

    auto const timings = m_host.timings;
    // Both deadlines count from `started_at`, so slow thread creation does not shift them: by
    // default 1.5 s for the watchdog and 60.25 s for the auto-stop.
    spawn([this, id, source, due = started_at + timings.watchdog](
              std::stop_token token) { watchdog(id, source, due, token); });
    spawn([this, id, due = started_at + timings.auto_stop](
              std::stop_token token) { auto_stop(id, due, token); });
    return std::nullopt;
}

std::optional<VoiceError> VoiceRecorder::stop(bool cancel) { return stop_session(std::nullopt, cancel); }

// With `only` set this ends that recording and no other; nullopt takes whichever is in the slot.
// Silent or too short recordings are reported by events, and the answer stays empty.
std::optional<VoiceError> VoiceRecorder::stop_session(std::optional<std::uint64_t> only, bool cancel)
{
    std::shared_ptr<Session> session;
    {
        std::scoped_lock lock(m_slot_mutex);
        if (!m_slot || (only && m_slot->id != *only))
            return std::nullopt;
        session = std::make_shared<Session>(std::move(*m_slot));
        m_slot.reset();
    }
    // Wakes this recording's timers, which find their id gone and return instead of sleeping until
    // their deadlines.
    m_slot_changed.notify_all();
    VoiceSource const source = session->source;

    auto const wait = m_host.timings.capture_stop_wait;
    auto samples
        = ipc::Runtime::instance().run_here("voice_stop", [session, wait]() -> Result<std::vector<float>> {
              return stop_capture(std::move(session->stop_signal), std::move(session->done_signal),
                  std::move(session->samples), wait);
          });
    if (!samples)
        return VoiceError { "server", message::CAPTURE_JOIN_FAILED, 0 };

    if (cancel) {
        emit_state(STATE_IDLE, source);
        return std::nullopt;
    }
    std::size_t const n = samples->size();
    // Tested before the minimum length, so that a capture that delivered nothing is reported as
    // no-audio rather than empty.
    if (n == 0) {
        emit_error("no-audio", source, message::STOP_NO_SAMPLES);
        emit_state(STATE_IDLE, source);
        return std::nullopt;
    }
    if (n < minimum_samples(session->sample_rate)) {
        emit_error("empty", source, message::TOO_SHORT);
        emit_state(STATE_IDLE, source);
        return std::nullopt;
    }
    emit_state(STATE_TRANSCRIBING, source);
    // std::function needs a copyable callable; through the pointer a copy shares the job instead
    // of duplicating its samples.
    auto job = std::make_shared<TranscriptionJob>(
        TranscriptionJob { std::move(*samples), source, session->started_at, session->sample_rate });
    bool started
        = spawn([this, job](std::stop_token token) { transcribe(m_transcription, std::move(*job), token); });
    if (!started)
        emit_state(STATE_IDLE, source); // the recorder is closing: nothing will be transcribed
    return std::nullopt;
}

bool VoiceRecorder::still_recording_at(std::uint64_t id, Clock::time_point due, std::stop_token token)
{
    std::unique_lock lock(m_slot_mutex);
    // The wait returns the predicate's value, so false means either the deadline or a stop
    // request; the token check below tells them apart.
    bool const left = m_slot_changed.wait_until(lock, token, due, [&] { return !holds(id); });
    return !left && !token.stop_requested() && holds(id);
}

void VoiceRecorder::watchdog(
    std::uint64_t id, VoiceSource source, Clock::time_point due, std::stop_token token)
{
    if (!still_recording_at(id, due, token))
        return;
    std::optional<Session> taken;
    {
        // The lock was released after the wait, so a stop may have taken the session in between;
        // hence the second look at the id.
        std::scoped_lock lock(m_slot_mutex);
        if (!holds(id))
            return;
        bool empty;
        {
            std::scoped_lock buffer_lock(m_slot->samples->mutex);
            empty = m_slot->samples->samples.empty();
        }
        if (!empty)
            return;
        // Moving from the optional leaves it engaged with a moved-from Session; without the reset
        // the slot would still count as busy.
        taken = std::move(m_slot);
        m_slot.reset();
    }
    m_slot_changed.notify_all();
    emit_error("no-audio", source, message::WATCHDOG_NO_SAMPLES);
    // The error has already gone out; idle follows once the done signal arrives or
    // `capture_stop_wait` runs out.
    taken->stop_signal.send(Signal {});
    taken->done_signal.receive_for(m_host.timings.capture_stop_wait);
    emit_state(STATE_IDLE, source);
}

void VoiceRecorder::auto_stop(std::uint64_t id, Clock::time_point due, std::stop_token token)
{
    if (!still_recording_at(id, due, token))
        return;
    (void)stop_session(id, false);
}

} // namespace qf::voice
