#include "common/json_full.h"
#include "common/process.h"
#include "kill_round.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace qf::test {
namespace {

namespace fs = std::filesystem;

// The named temporaries of atomic writes in folder.
std::vector<std::string> temporaries(fs::path const& folder)
{
    std::vector<std::string> found;
    for (auto& name : dot_names(folder))
        if (name.find(".tmp-") != std::string::npos)
            found.push_back(std::move(name));
    return found;
}

// Saves of four stores of the configuration folder (all in the folder itself), one request per line.
std::string store_saves(int count)
{
    std::string lines;
    for (int i = 0; i < count; ++i) {
        Json request;
        switch (i % 4) {
        case 0:
            request = { { "cmd", "settings_set" },
                { "args", { { "patch", { { "core.theme", i % 8 ? "dark" : "light" } } } } } };
            break;
        case 1:
            request
                = { { "cmd", "favorites_toggle" }, { "args", { { "path", "/srv/f" }, { "isDir", true } } } };
            break;
        case 2:
            request = { { "cmd", "visit_stats_record" },
                { "args", { { "path", "/srv/v" + std::to_string(i % 5) }, { "isDir", true } } } };
            break;
        default:
            request = { { "cmd", "folder_view_save" },
                { "args",
                    { { "path", "/srv/w" }, { "view", { { "viewMode", i % 8 ? "list" : "details" } } } } } };
        }
        lines += dump_compact(request) + "\n";
    }
    return lines;
}

class StoreKills : public IsolatedTest { };

// A headless session saving settings, favorites, visits and folder views, killed while a save's named
// temporary file is in the configuration folder: the next start, which writes nothing, leaves none there.
TEST_F(StoreKills, AKilledSaveLeavesNoTemporaryFilePastTheNextStart)
{
    constexpr int KILLS = 5; // each with a temporary file present at the kill
    constexpr int ATTEMPTS = 200;
    ASSERT_TRUE(run_headless("settings_set", { { "patch", { { "core.theme", "dark" } } } }));
    auto saves = store_saves(400);
    int killed = 0;
    for (int attempt = 0; attempt < ATTEMPTS && killed < KILLS; ++attempt) {
        process::SpawnOptions options;
        options.argv = { (build_bin_dir() / "qfd-ipc").string(), "--lines" };
        options.in = process::Stdio::Pipe;
        auto child = process::Child::spawn(options);
        ASSERT_TRUE(child) << child.error().message;
        // Four hundred short lines fit the pipe: written at once, the session works through them alone.
        ASSERT_EQ(::write(child->stdin_pipe().get(), saves.data(), saves.size()), ssize_t(saves.size()));
        child->stdin_pipe().reset();
        bool caught = false;
        while (!caught && !child->try_wait()) {
            if (temporaries(config_dir()).empty()) {
                std::this_thread::yield();
                continue;
            }
            // Stopped, the session can no longer rename the file away: a kill now leaves it.
            ::kill(child->pid(), SIGSTOP);
            siginfo_t info {};
            // WNOWAIT: an exit in between stays for the wait below.
            ::waitid(P_PID, static_cast<id_t>(child->pid()), &info, WSTOPPED | WEXITED | WNOWAIT);
            caught = info.si_code == CLD_STOPPED && !temporaries(config_dir()).empty();
            ::kill(child->pid(), caught ? SIGKILL : SIGCONT);
        }
        (void)child->wait();
        if (!caught)
            continue;
        ++killed;
        auto started = run_headless("settings_get");
        ASSERT_TRUE(started) << started.error().message;
        EXPECT_EQ(temporaries(config_dir()), std::vector<std::string> {}) << "kill " << killed;
    }
    EXPECT_GT(killed, 0) << "no save was caught with its temporary file in " << ATTEMPTS << " sessions";
}

} // namespace
} // namespace qf::test
