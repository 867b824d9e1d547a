/*
 * Stands in for the microphone and the transcription server of the voice tests. FakeAudio hands
 * out a device, the device builds streams, and a playing stream puts its callback in the shared
 * Live slot, where feed() finds it; on_play blocks reach the callback from the stream's own thread
 * instead. FakeTranscriber accepts on one thread and serves each connection on another, with the
 * scripted answer, the recorded requests and the release flag under one mutex.
 */
#include "voice_support.h"

#include "common/json_full.h"
#include "common/process.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cctype>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qf::test {

namespace {

class FakeStream final : public voice::InputStream {
public:
    FakeStream(FakeAudio& audio, std::function<void(std::span<float const>)> callback)
        : m_audio(audio)
        , m_callback(std::move(callback))
    {
        ++m_audio.m_alive;
    }
    ~FakeStream() override
    {
        // The playback thread uses this object and m_callback, so both must last until the
        // scripted blocks have been delivered.
        if (m_thread.joinable())
            m_thread.join();
        {
            // feed() holds this mutex while it calls back, so clearing the slot waits for a block
            // in progress, and later feeds return false.
            auto live = m_audio.live();
            std::scoped_lock lock(live->mutex);
            live->callback = nullptr;
        }
        // The delay runs before the count drops, so streams_alive() still includes a stream slow
        // to let go.
        if (m_audio.release_delay.count() > 0)
            std::this_thread::sleep_for(m_audio.release_delay);
        --m_audio.m_alive;
    }
    Result<void> play() override
    {
        if (m_audio.play_error)
            return Error { *m_audio.play_error };
        {
            auto live = m_audio.live();
            std::scoped_lock lock(live->mutex);
            live->callback = m_callback;
        }
        auto blocks = m_audio.on_play;
        if (!blocks.empty())
            m_thread = std::thread([this, blocks] {
                for (auto const& block : blocks)
                    m_callback(block);
            });
        return {};
    }

private:
    FakeAudio& m_audio;
    std::function<void(std::span<float const>)> m_callback;
    std::thread m_thread;
};

class FakeDevice final : public voice::InputDevice {
public:
    explicit FakeDevice(FakeAudio& audio)
        : m_audio(audio)
    {
    }
    Result<voice::InputConfig> default_input_config() override
    {
        if (m_audio.config_error)
            return Error { *m_audio.config_error };
        return m_audio.config;
    }
    Result<std::unique_ptr<voice::InputStream>> build_input_stream(
        voice::InputConfig const&, voice::DataCallback data, voice::StreamErrorCallback) override
    {
        // Counted before the error check, so streams_built() includes builds that fail.
        ++m_audio.m_built;
        if (m_audio.build_error)
            return Error { *m_audio.build_error };
        auto* f32 = std::get_if<2>(&data);
        if (!f32)
            return Error { "the fake device plays floats only" };
        return std::unique_ptr<voice::InputStream>(std::make_unique<FakeStream>(m_audio, *f32));
    }

private:
    FakeAudio& m_audio;
};

} // namespace

std::unique_ptr<voice::InputDevice> FakeAudio::default_input_device()
{
    if (!has_device)
        return nullptr;
    return std::make_unique<FakeDevice>(*this);
}

bool FakeAudio::feed(std::vector<float> const& block)
{
    // The lock is held through the callback, so the callback must neither call feed() nor destroy
    // the stream on this thread: both take the same non-recursive mutex.
    std::scoped_lock lock(m_live->mutex);
    if (!m_live->callback)
        return false;
    m_live->callback(block);
    return true;
}

void EventLog::add(std::string const& name, Json const& payload)
{
    {
        std::scoped_lock lock(m_mutex);
        m_events.emplace_back(name, payload);
    }
    m_cv.notify_all();
}

std::vector<std::pair<std::string, Json>> EventLog::all() const
{
    std::scoped_lock lock(m_mutex);
    return m_events;
}

std::vector<std::string> EventLog::lines() const
{
    std::vector<std::string> out;
    for (auto const& [name, payload] : all())
        out.push_back(name + " " + payload.dump());
    return out;
}

bool EventLog::wait_for_count(std::size_t count, std::chrono::milliseconds cap) const
{
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, cap, [&] { return m_events.size() >= count; });
}

bool EventLog::wait_for_state(std::string const& state, std::chrono::milliseconds cap) const
{
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, cap, [&] {
        // Searches the whole log, so a state reported before the call matches at once; to wait for
        // a state to come round again, clear() first.
        for (auto const& [name, payload] : m_events)
            if (name == "voice://state" && payload.value("state", "") == state)
                return true;
        return false;
    });
}

void EventLog::clear()
{
    std::scoped_lock lock(m_mutex);
    m_events.clear();
}

FakeTranscriber::FakeTranscriber()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listener, 16) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "the fake transcriber cannot listen";
        return;
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] {
        for (;;) {
            int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            // The destructor ends this loop by shutting the listener down, which makes accept4()
            // fail.
            if (client < 0)
                return;
            std::scoped_lock lock(m_mutex);
            if (m_released) {
                ::close(client);
                return;
            }
            m_clients.emplace_back([this, client] { serve(client); });
        }
    });
}

FakeTranscriber::~FakeTranscriber()
{
    {
        std::scoped_lock lock(m_mutex);
        // Set under the mutex, so a serve() about to wait either sees the flag or is already
        // waiting when notify_all() comes.
        m_released = true;
    }
    m_release.notify_all();
    if (m_listener >= 0) {
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
    }
    // Only the accept thread adds to m_clients, so once it has ended the vector can be walked
    // without the lock. Joining a client also waits for its recv(), so its peer must have sent the
    // request or closed.
    if (m_thread.joinable())
        m_thread.join();
    for (auto& client : m_clients)
        client.join();
}

void FakeTranscriber::serve(int client)
{
    std::string data;
    char chunk[65536];
    std::size_t header_end = std::string::npos;
    std::size_t content_length = 0;
    // `name` must be lower case. The search runs on a lower-cased copy, but the value is cut from
    // the original and keeps its case. The 3 covers the leading CR LF and the colon: for
    // content-length, 14 characters, the value is looked for 17 further on.
    auto header = [&](std::string const& name) -> std::string {
        std::string lower;
        for (char c : data.substr(0, header_end))
            lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        auto at = lower.find("\r\n" + name + ":");
        if (at == std::string::npos)
            return {};
        auto start = data.find_first_not_of(' ', at + 3 + name.size());
        return data.substr(start, data.find("\r\n", start) - start);
    };
    for (;;) {
        // Parses the length once, when the blank line first shows up. The leading zero turns a
        // missing Content-Length into 0 and changes nothing else: "12" is read as "012", still 12.
        if (header_end == std::string::npos && (header_end = data.find("\r\n\r\n")) != std::string::npos)
            content_length = std::stoul("0" + header("content-length"));
        if (header_end != std::string::npos && data.size() >= header_end + 4 + content_length)
            break;
        auto got = ::recv(client, chunk, sizeof chunk, 0);
        if (got <= 0) {
            ::close(client);
            return;
        }
        data.append(chunk, static_cast<std::size_t>(got));
    }
    auto request_line = data.substr(0, data.find("\r\n"));
    auto path_start = request_line.find(' ') + 1;
    Seen seen { request_line.substr(path_start, request_line.find(' ', path_start) - path_start),
        header("authorization"), header("content-type"), data.substr(header_end + 4, content_length) };

    std::unique_lock lock(m_mutex);
    // Recorded before any reply goes out, so a test whose client has its answer finds the request
    // in seen().
    m_seen.push_back(std::move(seen));
    auto send_all
        = [client](std::string const& text) { (void)::send(client, text.data(), text.size(), MSG_NOSIGNAL); };
    if (m_mode == Mode::HangBeforeHeaders) {
        // The wait gives up the mutex, so other requests and answer() carry on meanwhile. It ends
        // at destruction or after 60 seconds, and the connection closes without a byte sent.
        m_release.wait_for(lock, std::chrono::seconds(60), [&] { return m_released; });
    } else if (m_mode == Mode::StallInBody) {
        // Promises 100 bytes and sends 4, so the client has its headers and keeps waiting for the
        // body.
        send_all("HTTP/1.1 " + std::to_string(m_status) + " OK\r\nContent-Type: " + m_type
            + "\r\nContent-Length: 100\r\n\r\n{\"te");
        m_release.wait_for(lock, std::chrono::seconds(60), [&] { return m_released; });
    } else {
        send_all("HTTP/1.1 " + std::to_string(m_status) + " Status\r\nContent-Type: " + m_type
            + "\r\nContent-Length: " + std::to_string(m_body.size()) + "\r\nConnection: close\r\n\r\n"
            + m_body);
    }
    lock.unlock();
    ::close(client);
}

void FakeTranscriber::answer(int status, std::string body, std::string type, Mode mode)
{
    // serve() reads these only once a request has arrived in full, so a new answer also covers a
    // request still being received.
    std::scoped_lock lock(m_mutex);
    m_status = status;
    m_body = std::move(body);
    m_type = std::move(type);
    m_mode = mode;
}

std::vector<FakeTranscriber::Seen> FakeTranscriber::seen() const
{
    std::scoped_lock lock(m_mutex);
    return m_seen;
}

Result<process::Output> run_tool(std::vector<std::string> argv)
{
    process::SpawnOptions options;
    options.argv = std::move(argv);
    return process::run(std::move(options));
}

std::filesystem::path speech_fixture(
    unsigned rate, unsigned channels, std::string const& encoding, unsigned bits)
{
    // One lock for the whole call, tools included, so two threads asking for the same format
    // cannot both be writing its file.
    static std::mutex mutex;
    static std::map<std::string, std::filesystem::path> made;
    static std::filesystem::path folder;
    std::scoped_lock lock(mutex);
    if (folder.empty()) {
        folder = make_temp_dir("speech");
        auto spoken = run_tool({ "espeak-ng", "-w", (folder / "spoken.wav").string(), "hello world" });
        EXPECT_TRUE(spoken && spoken->status.success()) << "espeak-ng could not speak the fixture";
    }
    auto name
        = std::to_string(rate) + "-" + std::to_string(channels) + "-" + encoding + "-" + std::to_string(bits);
    if (auto it = made.find(name); it != made.end())
        return it->second;
    auto out = folder / (name + ".wav");
    auto converted = run_tool({ "sox", (folder / "spoken.wav").string(), "-r", std::to_string(rate), "-c",
        std::to_string(channels), "-e", encoding, "-b", std::to_string(bits), out.string() });
    EXPECT_TRUE(converted && converted->status.success())
        << "sox could not convert the fixture: " << (converted ? converted->err : converted.error().message);
    // A failed conversion is not cached: the caller gets an empty path and the next call tries
    // again.
    if (!converted || !converted->status.success())
        return {};
    made[name] = out;
    return out;
}

} // namespace qf::test
