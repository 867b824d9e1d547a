// The preview commands with the host's previewer on a private session bus: a stand-in service owns the
// previewer's name, records every call, and the commands run in one qfd-ipc process as the page sends them.

#include "common/json_full.h"
#include "common/process.h"
#include "session_bus.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using qf::Json;

class PreviewOnSessionBus : public qf::test::IsolatedTest {
protected:
    void SetUp() override
    {
        IsolatedTest::SetUp();
        record = root() / "previewer-calls.txt";
        auto started = qf::test::PrivateSessionBus::start(root() / "run" / "preview-bus");
        // The test is skipped if the bus did not start and dbus-daemon cannot be found. With the
        // daemon installed, a failed start is a failure of the next assertion.
        if (!started && !qf::process::find_program("dbus-daemon"))
            GTEST_SKIP() << started.error().message;
        ASSERT_TRUE(started) << started.error().message;
        bus.emplace(std::move(*started));
        address = bus->address();
    }
    // Kept apart from SetUp so that a test can leave the previewer's name without an owner.
    void start_previewer()
    {
        auto started = bus->start_service(record, { "org.gnome.NautilusPreviewer" });
        // This assertion returns from the helper and not from the test, whose body goes on after
        // the failure is recorded.
        ASSERT_TRUE(started) << started.error().message;
        service.emplace(std::move(*started));
    }
    // One request per line, all in one process; the answers in order.
    std::vector<Json> run(std::vector<std::pair<std::string, Json>> const& requests)
    {
        std::string input;
        for (auto const& [cmd, args] : requests)
            input += qf::dump_compact(Json { { "cmd", cmd }, { "args", args } }) + "\n";
        qf::process::SpawnOptions options;
        options.argv = { (qf::test::build_bin_dir() / "qfd-ipc").string(), "--lines" };
        options.env_set = { { "DBUS_SESSION_BUS_ADDRESS", address } };
        qf::process::RunOptions run_options;
        run_options.input = input;
        run_options.timeout = std::chrono::seconds(60);
        auto output = qf::process::run(options, run_options);
        EXPECT_TRUE(output && !output->timed_out);
        std::vector<Json> answers;
        // A run that failed gives an empty text and so no answers, which the caller's size check
        // reports.
        std::istringstream lines(output ? output->out : "");
        for (std::string line; std::getline(lines, line);) {
            auto parsed = qf::parse_json(line);
            // Lines that do not parse or have no "ok" are dropped, which moves later answers
            // forward. Callers check the count before they index.
            if (parsed && parsed->contains("ok"))
                answers.push_back((*parsed)["ok"]);
        }
        return answers;
    }
    // The whole answer is built for comparison, so a missing or extra key fails too.
    Json form(bool success, char const* backend, Json error, bool fallback, bool active)
    {
        return Json { { "success", success }, { "backend", backend }, { "error", std::move(error) },
            { "fallbackBuiltin", fallback }, { "sessionActive", active } };
    }

    // Members are destroyed in reverse order, so the service goes before the bus it is connected
    // to.
    std::optional<qf::test::PrivateSessionBus> bus;
    std::optional<qf::process::Child> service;
    std::string address;
    fs::path record;
};

TEST_F(PreviewOnSessionBus, ThePreviewerOnTheBusOpensSwitchesAndCloses)
{
    start_previewer();
    // The space and the # must be escaped in a file URI, as %20 and %23.
    auto a = root() / "first file.txt", b = root() / "b#2.txt";
    qf::test::write_text(a, "a");
    qf::test::write_text(b, "b");
    auto answers = run({
        { "preview_bridge_invoke", { { "paths", { a.string() } } } },
        { "preview_bridge_switch", { { "paths", { b.string() } } } },
        { "preview_bridge_invoke", { { "paths", { b.string() } } } },
        { "preview_bridge_dismiss", Json::object() },
    });
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0], form(true, "quicklook", nullptr, false, true));
    EXPECT_EQ(answers[1], form(true, "quicklook", nullptr, false, true));
    // The switch left b.txt showing, so invoking it again closes the preview and the session is no
    // longer active.
    EXPECT_EQ(answers[2], form(true, "quicklook", nullptr, false, false));
    EXPECT_EQ(answers[3], form(true, "none", nullptr, false, false));
    // Invoke shows the first file, switch closes it and shows the second, the repeated invoke
    // closes that one, and dismiss sends one more Close although no session is active.
    EXPECT_EQ(qf::test::read_text(record),
        "ShowFile file://" + root().string() + "/first%20file.txt 0 false\nClose\nShowFile file://"
            + root().string() + "/b%232.txt 0 false\nClose\nClose\n");
}

TEST_F(PreviewOnSessionBus, WithoutThePreviewerTheBuiltInPaneTakesOver)
{
    // Without start_previewer the name has no owner on the bus, and the command still answers ok,
    // telling the page to use its own pane.
    auto a = root() / "a.txt";
    qf::test::write_text(a, "a");
    auto answers = run({ { "preview_bridge_invoke", { { "paths", { a.string() } } } } });
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0]["backend"], "builtin");
    EXPECT_EQ(answers[0]["fallbackBuiltin"], true);
}

} // namespace
