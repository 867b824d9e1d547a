#include "common/json_full.h"
#include "common/process.h"
#include "extension_host/pack_fs.h"
#include "kill_round.h"
#include "pack_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace qf::test {
namespace {

namespace fs = std::filesystem;

// One `qfd-ipc --lines` driver: requests written as lines, answers read back one line each.
class LinesDriver {
public:
    LinesDriver()
    {
        process::SpawnOptions options;
        options.argv = { (build_bin_dir() / "qfd-ipc").string(), "--lines" };
        options.in = process::Stdio::Pipe;
        options.out = process::Stdio::Pipe;
        auto child = process::Child::spawn(options);
        EXPECT_TRUE(child) << (child ? "" : child.error().message);
        if (child)
            m_child.emplace(std::move(child).value());
    }

    bool send(std::string const& command, Json const& args, int id)
    {
        auto line = dump_compact(Json { { "cmd", command }, { "args", args }, { "id", id } }) + "\n";
        return m_child
            && ::write(m_child->stdin_pipe().get(), line.data(), line.size())
            == static_cast<ssize_t>(line.size());
    }

    // The next answer, or null when none came within the cap.
    Json answer()
    {
        while (m_child && m_pending.find('\n') == std::string::npos) {
            pollfd ready { m_child->stdout_pipe().get(), POLLIN, 0 };
            if (::poll(&ready, 1, static_cast<int>(WAIT_CAP.count() * 1000)) <= 0)
                return nullptr;
            char buffer[4096];
            auto got = ::read(m_child->stdout_pipe().get(), buffer, sizeof buffer);
            if (got <= 0)
                return nullptr;
            m_pending.append(buffer, static_cast<size_t>(got));
        }
        if (!m_child)
            return nullptr;
        auto at = m_pending.find('\n');
        auto parsed = parse_json(m_pending.substr(0, at));
        m_pending.erase(0, at + 1);
        return parsed ? *parsed : Json(nullptr);
    }

    // Sends both requests at once (so they run side by side in the driver) and answers whether both were
    // acknowledged as done.
    bool both(std::string const& command, Json const& first, Json const& second)
    {
        if (!send(command, first, 1) || !send(command, second, 2))
            return false;
        auto a = answer();
        auto b = answer();
        return a.is_object() && a.contains("ok") && b.is_object() && b.contains("ok");
    }

    void finish()
    {
        if (!m_child)
            return;
        m_child->stdin_pipe().reset();
        (void)m_child->wait();
    }

private:
    std::optional<process::Child> m_child;
    std::string m_pending;
};

class PackStateRace : public IsolatedTest {
protected:
    fs::path packs_dir() const { return config_dir() / "feature-packs"; }
};

// Two drivers, each switching two packs of its own with both switches in flight at once, while the second
// also uninstalls a third pack half-way: every acknowledged switch is in the file at the end, the
// uninstalled pack's entry never comes back, and the file is whole whenever anyone reads it.
TEST_F(PackStateRace, TwoProcessesSwitchingPacksLoseNothingAndTheFileAlwaysParses)
{
    constexpr int TOGGLES = 100; // per driver
    for (auto id : { "p0", "p1", "p2", "p3", "u" })
        make_pack_folder(packs_dir() / id, pack_json(id));
    write_text(packs_dir() / "state.json", R"({"enabled":{"u":true}})");

    std::atomic<bool> running { true };
    std::atomic<int> faults { 0 };
    std::string first_fault;
    std::thread reader([&] {
        while (running) {
            auto state = extension_host::read_pack_state(packs_dir());
            if (!state || !fs::exists(packs_dir() / "state.json")) {
                if (faults++ == 0)
                    first_fault = state ? "state.json missing" : state.error().message;
            }
            std::this_thread::yield();
        }
    });

    std::atomic<bool> uninstalled { false };
    std::atomic<int> lost { 0 };
    auto drive = [&](std::string const& a, std::string const& b, bool uninstall, bool& acknowledged) {
        LinesDriver driver;
        acknowledged = true;
        for (int i = 0; i < TOGGLES / 2 && acknowledged; ++i) {
            bool on = i % 2 == 0;
            acknowledged = driver.both("extension_host_set_pack_enabled",
                Json { { "id", a }, { "enabled", on } }, Json { { "id", b }, { "enabled", on } });
            // Nobody else switches these two packs: the file holds what was just acknowledged.
            auto state = extension_host::read_pack_state(packs_dir());
            if (!state || state->enabled[a] != on || state->enabled[b] != on)
                ++lost;
            if (uninstall && i == TOGGLES / 4) {
                acknowledged = acknowledged
                    && driver.send("extension_host_uninstall_pack", { { "id", "u" } }, 3)
                    && driver.answer().contains("ok");
                uninstalled = acknowledged;
            }
        }
        driver.finish();
    };
    bool first_done = false;
    bool second_done = false;
    std::thread first([&] { drive("p0", "p2", false, first_done); });
    std::thread second([&] { drive("p1", "p3", true, second_done); });
    first.join();
    second.join();
    running = false;
    reader.join();

    EXPECT_TRUE(first_done);
    EXPECT_TRUE(second_done);
    EXPECT_TRUE(uninstalled);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(faults, 0) << first_fault;
    auto state = extension_host::read_pack_state(packs_dir());
    ASSERT_TRUE(state) << state.error().message;
    // The last switch of each pack was "off" (an even count of switches, starting with "on").
    EXPECT_EQ(state->enabled,
        (std::map<std::string, bool> { { "p0", false }, { "p1", false }, { "p2", false }, { "p3", false } }));
    // And the next start reads every pack.
    auto listed = run_headless("extension_host_list_packs");
    ASSERT_TRUE(listed) << listed.error().message;
    EXPECT_EQ(listed->size(), 4u) << listed->dump();
}

} // namespace
} // namespace qf::test
