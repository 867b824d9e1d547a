#include "app/startup.h"
#include "common/process.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using qf::app::parse_command_line;
using Strings = std::vector<std::string>;

TEST(StartupCommandLine, ReadsSwitchesAndTheFavoritePath)
{
    struct Case {
        Strings args;
        std::optional<std::string> favorite;
        bool autostart;
        bool perf;
    };
    Case const cases[] = {
        { { "q", "--qfd-add-favorite", "/work" }, "/work", false, false },
        { { "q", "--qfd-add-favorite" }, std::nullopt, false, false },
        { { "q", "--qfd-add-favorite=", "x", "--qfd-add-favorite=/d/x" }, "/d/x", false, false },
        { { "q", "--qfd-add-favorite", "" }, "", false, false },
        { { "q", "--qfd-add-favorite", "--qfd-autostart" }, "--qfd-autostart", true, false },
        { { "q", "--qfd-add-favorite=/a", "--qfd-add-favorite", "/b" }, "/a", false, false },
        { { "q", "--QFD-AUTOSTART", "--qfd-perf-baseline" }, std::nullopt, false, true },
        { { "--qfd-autostart" }, std::nullopt, true, false }, // the program path counts too
    };
    for (auto const& c : cases) {
        auto line = parse_command_line(c.args);
        EXPECT_EQ(line.add_favorite, c.favorite) << c.args.size();
        EXPECT_EQ(line.autostart, c.autostart);
        EXPECT_EQ(line.perf_baseline_switch, c.perf);
    }
}

TEST(StartupCommandLine, PerfBaselineEnvironmentValues)
{
    for (char const* on : { "1", "true", "TRUE", "tRuE" })
        EXPECT_TRUE(qf::app::perf_baseline_env_enabled(on)) << on;
    for (char const* off : { "yes", "0", "true ", "", "\xFF", static_cast<char const*>(nullptr) })
        EXPECT_FALSE(qf::app::perf_baseline_env_enabled(off));
}

// Two real processes take the lock the way the desktop program does.
class SingleInstance : public qf::test::IsolatedTest {
protected:
    qf::process::SpawnOptions helper(Strings args)
    {
        qf::process::SpawnOptions options;
        options.argv = { (qf::test::build_bin_dir() / "qf-test-helper").string(), "instance" };
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        options.env_unset = { "QFD_PERF_BASELINE" };
        return options;
    }
    std::string first_line(qf::process::Child& child)
    {
        std::string line;
        char c;
        while (::read(child.stdout_pipe().get(), &c, 1) == 1 && c != '\n')
            line.push_back(c);
        return line;
    }
};

TEST_F(SingleInstance, ASecondStartExitsUnlessItHasAReason)
{
    auto options = helper({});
    options.in = qf::process::Stdio::Pipe;
    options.out = qf::process::Stdio::Pipe;
    auto first = qf::process::Child::spawn(options);
    ASSERT_TRUE(first);
    ASSERT_EQ(first_line(*first), "primary autostart=0 favorite=none");

    auto second = qf::process::run(helper({}));
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->status.success());
    EXPECT_EQ(second->err, "Quenfold is already running (single-instance); exiting.\n");
    EXPECT_EQ(second->out, "");

    auto dangling = qf::process::run(helper({ "--qfd-add-favorite" }));
    EXPECT_EQ(dangling->err, "Quenfold is already running (single-instance); exiting.\n");

    qf::process::RunOptions quick;
    quick.input = std::string("");
    auto with_favorite = qf::process::run(helper({ "--qfd-add-favorite", "/work" }), quick);
    EXPECT_EQ(with_favorite->out, "non-primary autostart=0 favorite=[/work]\n");
    auto with_empty = qf::process::run(helper({ "--qfd-add-favorite", "" }), quick);
    EXPECT_EQ(with_empty->out, "non-primary autostart=0 favorite=[]\n");
    auto baseline = qf::process::run(helper({ "--qfd-perf-baseline" }), quick);
    EXPECT_EQ(baseline->out,
        "[QFD_BASELINE] perf-baseline launch mode enabled\nnon-primary autostart=0 favorite=none\n");

    first->stdin_pipe().reset();
    ASSERT_TRUE(first->wait());
    // With the first gone, the next start is primary again.
    auto after = qf::process::run(helper({ "--qfd-autostart" }), quick);
    EXPECT_EQ(after->out, "primary autostart=1 favorite=none\n");
}

TEST_F(SingleInstance, ALockThatCannotBeTakenStartsAsPrimary)
{
    auto options = helper({});
    // A runtime folder that is a file: the lock cannot be created at all.
    qf::test::write_text(root() / "not-a-dir", "");
    options.env_set = { { "XDG_RUNTIME_DIR", (root() / "not-a-dir").string() },
        { "XDG_CACHE_HOME", (root() / "not-a-dir").string() } };
    qf::process::RunOptions quick;
    quick.input = std::string("");
    auto out = qf::process::run(options, quick);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->out, "primary autostart=0 favorite=none\n");
    EXPECT_TRUE(out->err.starts_with("single-instance mutex failed (")) << out->err;
    EXPECT_TRUE(out->err.ends_with("); continuing\n"));
}

} // namespace
