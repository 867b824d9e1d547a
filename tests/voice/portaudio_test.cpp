#include "common/process.h"
#include "test_env.h"
#include "voice/capture.h"
#include "voice/portaudio_input.h"
#include "voice_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>

namespace qf::voice {

namespace {

using namespace std::chrono_literals;

// A PulseAudio server of the test's own (private runtime folder, a null sink whose monitor is the default
// source), killed with the test.
class PrivateSoundServer {
public:
    // An empty text when it runs, else why it cannot.
    std::string start()
    {
        for (auto const* tool : { "pulseaudio", "paplay" })
            if (!process::find_program(tool))
                return std::string(tool) + " is not installed";
        m_runtime = test::make_temp_dir("pulse");
        ::chmod(m_runtime.c_str(), 0700);
        m_socket = m_runtime / "native";
        process::SpawnOptions options;
        options.argv = { "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
            "-L", "module-native-protocol-unix socket=" + m_socket.string(), "-L",
            "module-null-sink sink_name=qf_test_sink", "-L", "module-always-sink" };
        options.env_set = { { "XDG_RUNTIME_DIR", m_runtime.string() }, { "HOME", m_runtime.string() } };
        auto server = process::Child::spawn(options);
        if (!server)
            return "pulseaudio cannot be started: " + server.error().message;
        m_server.emplace(std::move(*server));
        auto const until = std::chrono::steady_clock::now() + 20s;
        while (!std::filesystem::exists(m_socket)) {
            if (m_server->try_wait())
                return "pulseaudio ended at once (no sound server can run here)";
            if (std::chrono::steady_clock::now() > until)
                return "pulseaudio did not open its socket within 20 s";
            std::this_thread::sleep_for(20ms);
        }
        ::setenv("PULSE_SERVER", ("unix:" + m_socket.string()).c_str(), 1);
        return {};
    }
    // Plays the file into the null sink, so its monitor carries it.
    bool play(std::filesystem::path const& file)
    {
        process::SpawnOptions options;
        options.argv = { "paplay", file.string() };
        options.env_set = { { "PULSE_SERVER", "unix:" + m_socket.string() } };
        auto player = process::Child::spawn(options);
        if (!player)
            return false;
        m_player.emplace(std::move(*player));
        return true;
    }
    ~PrivateSoundServer()
    {
        ::unsetenv("PULSE_SERVER");
        m_player.reset();
        m_server.reset(); // a running child is killed with its tree and reaped
    }

private:
    std::filesystem::path m_runtime, m_socket;
    std::optional<process::Child> m_server, m_player;
};

} // namespace

TEST(PortAudioCapture, RecordsTheDefaultSourceOfARunningSoundServer)
{
    PrivateSoundServer server;
    if (auto why = server.start(); !why.empty())
        GTEST_SKIP() << "No sound server for the PortAudio capture: " << why;

    // Ten times the spoken phrase, so the server keeps playing while the capture starts.
    auto phrase = test::speech_fixture(44100, 2, "signed-integer", 16);
    ASSERT_FALSE(phrase.empty());
    auto repeated = phrase.parent_path() / "repeated.wav";
    auto sox = test::run_tool({ "sox", phrase.string(), repeated.string(), "repeat", "9" });
    ASSERT_TRUE(sox && sox->status.success());
    ASSERT_TRUE(server.play(repeated));

    std::vector<std::jthread> threads;
    auto opened = open_voice_capture(portaudio_input(), [&](std::function<void(std::stop_token)> body) {
        threads.emplace_back(std::move(body));
        return true;
    });
    if (auto* failed = std::get_if<CaptureInitError>(&opened)) {
        auto* text = std::get_if<std::string>(failed);
        FAIL() << "PortAudio could not open the server's default source: " << (text ? *text : "no device");
    }
    auto capture = std::move(std::get<VoiceCapture>(opened));
    EXPECT_GT(capture.sample_rate, 0u);

    // Half a second of sound that is not silence, with a generous cap for a slow start.
    auto heard = [&] {
        std::scoped_lock lock(capture.samples->mutex);
        float peak = 0;
        for (float v : capture.samples->samples)
            peak = std::max(peak, std::abs(v));
        return capture.samples->samples.size() >= capture.sample_rate / 2 && peak > 0.01f;
    };
    auto const until = std::chrono::steady_clock::now() + 30s;
    while (!heard() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(heard());
    auto samples = stop_capture(
        std::move(capture.stop_signal), std::move(capture.done_signal), std::move(capture.samples), 2s);
    EXPECT_GE(samples.size(), capture.sample_rate / 2);
}

} // namespace qf::voice
