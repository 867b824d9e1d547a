// A helper program for tests that need a second process:
//   qf-test-helper perf-log LINE...          logs each line through the timing log
//   qf-test-helper perf-log-setenv V L1 L2   logs L1, sets QFD_PERF_LOG=V, logs L2
//   qf-test-helper instance ARGS...          takes the single-instance decision as the desktop program does,
//                                            prints "primary" or "non-primary" and the options, then waits
//                                            for its standard input to close; a primary listens for later
//                                            starts and prints "raise [TOKEN]" and " open [FOLDER]" for each
//   qf-test-helper sleep-tree                starts a grandchild that sleeps and prints its pid, then sleeps

#include "app/instance_channel.h"
#include "app/register_all.h"
#include "app/startup.h"
#include "common/perf_log.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::string mode = argv[1];
    if (mode == "perf-log") {
        for (int i = 2; i < argc; ++i)
            qf::perf_log(argv[i]);
        return 0;
    }
    if (mode == "perf-log-setenv" && argc == 5) {
        qf::perf_log(argv[3]);
        ::setenv("QFD_PERF_LOG", argv[2], 1);
        qf::perf_log(argv[4]);
        return 0;
    }
    if (mode == "instance") {
        std::vector<std::string> args { "quenfold" };
        for (int i = 2; i < argc; ++i)
            args.emplace_back(argv[i]);
        auto state = qf::app::prepare_startup(args, std::getenv("QFD_PERF_BASELINE"));
        if (!state)
            return 0;
        std::unique_ptr<qf::app::InstanceListener> listener;
        if (state->instance_socket) {
            auto started = qf::app::InstanceListener::start(*state->instance_socket, [](auto const& request) {
                std::string line = "raise [" + request.startup_token + "]";
                for (auto const& folder : request.folders)
                    line += " open [" + folder + "]";
                std::printf("%s\n", line.c_str());
                std::fflush(stdout);
            });
            if (!started) {
                std::fprintf(stderr, "%s\n", started.error().message.c_str());
                return 1;
            }
            listener = std::move(*started);
        }
        std::string folders;
        for (auto const& folder : state->options.open_folders)
            folders += " open [" + folder + "]";
        std::printf("%s autostart=%d favorite=%s%s\n",
            state->options.primary_instance ? "primary" : "non-primary", state->options.autostart ? 1 : 0,
            state->options.add_favorite ? ("[" + *state->options.add_favorite + "]").c_str() : "none",
            folders.c_str());
        std::fflush(stdout);
        char buffer[64];
        while (::read(0, buffer, sizeof buffer) > 0) { }
        return 0;
    }
    if (mode == "sleep-tree") {
        pid_t child = ::fork();
        if (child == 0) {
            ::execlp("sleep", "sleep", "300", nullptr);
            ::_exit(127);
        }
        std::printf("%d\n", child);
        std::fflush(stdout);
        ::sleep(300);
        return 0;
    }
    return 2;
}
