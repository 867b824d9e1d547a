// A sidecar service for the tests: serves GET /health on 127.0.0.1 at the port held by the environment
// variable named by its first argument. FAKE_SIDECAR_MODE picks its behaviour:
//   healthy (default)  {"status":"ok","version":FAKE_SIDECAR_VERSION}
//   unhealthy          {"status":"starting"}
//   slow               listens only once the file named by FAKE_SIDECAR_GATE exists (or after
//                      FAKE_SIDECAR_DELAY_MS milliseconds without a gate), then healthy
//   crash              exits at once with code 3
// FAKE_SIDECAR_RECORD names a file that receives its working folder and every QF_* variable, one per line,
// before it listens.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <httplib.h>
#include <string>
#include <thread>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    char const* port_text = std::getenv(argv[1]);
    if (!port_text)
        return 2;
    int port = std::atoi(port_text);
    std::string mode = std::getenv("FAKE_SIDECAR_MODE") ? std::getenv("FAKE_SIDECAR_MODE") : "healthy";
    std::string version = std::getenv("FAKE_SIDECAR_VERSION") ? std::getenv("FAKE_SIDECAR_VERSION") : "1.0.0";
    if (mode == "crash")
        return 3;
    if (char const* record = std::getenv("FAKE_SIDECAR_RECORD")) {
        std::ofstream out(record);
        char cwd[4096];
        out << "cwd=" << (::getcwd(cwd, sizeof cwd) ? cwd : "?") << "\n";
        for (char** entry = environ; *entry; ++entry) {
            if (std::strncmp(*entry, "QF_", 3) == 0)
                out << *entry << "\n";
        }
    }
    if (mode == "slow") {
        if (char const* gate = std::getenv("FAKE_SIDECAR_GATE")) {
            // The test opens the gate when it wants the service to answer; a minute at most.
            for (int waited = 0; ::access(gate, F_OK) != 0 && waited < 60000; waited += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else {
            char const* delay = std::getenv("FAKE_SIDECAR_DELAY_MS");
            std::this_thread::sleep_for(std::chrono::milliseconds(delay ? std::atoi(delay) : 2000));
        }
    }
    httplib::Server server;
    server.Get("/health", [&](httplib::Request const&, httplib::Response& response) {
        if (mode == "unhealthy")
            response.set_content(R"({"status":"starting"})", "application/json");
        else
            response.set_content(R"({"status":"ok","version":")" + version + R"("})", "application/json");
    });
    return server.listen("127.0.0.1", port) ? 0 : 1;
}
