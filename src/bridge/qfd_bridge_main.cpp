// qfd-bridge [--port N] [--seed-examples]: serves the front end and the commands to a browser on 127.0.0.1
// until SIGINT or SIGTERM. Prints "QFD_BRIDGE_URL http://127.0.0.1:PORT/#token=TOKEN" once it is ready.
// --seed-examples seeds the first start's example data as the desktop program does, so that a first
// start can be seen in a browser.

#include "app/desktop.h"
#include "app/register_all.h"
#include "bridge/bridge_server.h"
#include "ipc/events.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <string>

namespace {

// The browser tab stands in for the window: it always reveals, and there is nothing to raise or quit.
class BrowserDesktop final : public qf::app::Desktop {
public:
    void bring_main_window_to_front() override { }
    void quit() override { } // The bridge serves until it is stopped.
    void teardown_tray() override { }
    bool set_tray_update_label(std::string const&) override { return false; }
};

class StreamingSink final : public qf::ipc::EventSink {
public:
    explicit StreamingSink(qf::bridge::BridgeServer& server)
        : m_server(server)
    {
    }
    void emit(std::string const& name, qf::Json const& payload) override
    {
        m_server.broadcast(name, payload);
    }

private:
    qf::bridge::BridgeServer& m_server;
};

} // namespace

int main(int argc, char** argv)
{
    int port = 0;
    bool seed = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            char* end = nullptr;
            long value = std::strtol(argv[++i], &end, 10);
            if (!end || *end || value < 0 || value > 65535) {
                std::fputs("qfd-bridge: --port takes a number from 0 to 65535\n", stderr);
                return 2;
            }
            port = static_cast<int>(value);
        } else if (arg == "--seed-examples") {
            seed = true;
        } else {
            std::fputs("usage: qfd-bridge [--port N] [--seed-examples]\n", stderr);
            return 2;
        }
    }

    // Signals are taken by sigwait below, so every server thread starts with them blocked.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    auto server = qf::bridge::BridgeServer::start({ port, {} });
    if (!server) {
        std::fprintf(stderr, "qfd-bridge: %s\n", server.error().message.c_str());
        return 1;
    }
    BrowserDesktop desktop;
    qf::app::set_desktop(&desktop);
    qf::app::register_startup_reveal(true);
    qf::app::await_pack_settings();
    qf::app::sweep_working_names();
    qf::app::load_extension_host();
    qf::app::apply_saved_service_addresses();
    if (seed) {
        if (auto seeded = qf::app::seed_examples(); !seeded)
            std::fprintf(stderr, "example presets seed failed: %s\n", seeded.error().message.c_str());
    }
    qf::ipc::set_event_sink(std::make_shared<StreamingSink>(**server));

    std::printf("QFD_BRIDGE_URL %s\n", (*server)->url().c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&signals, &received);
    qf::ipc::set_event_sink(nullptr);
    (*server)->stop();
    qf::app::end_kept_sessions();
    qf::app::set_desktop(nullptr);
    return 0;
}
