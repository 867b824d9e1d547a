/*
 * Runs qf-test-helper with chosen environment variables and checks what reaches stderr and the
 * file named by QFD_PERF_LOG. Each call of helper starts a fresh process, so the switch and the
 * log path that one test sets cannot carry over into the next.
 */
#include "common/process.h"
#include "test_env.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using qf::test::read_text;

class PerfLog : public qf::test::IsolatedTest {
protected:
    qf::process::Output helper(std::vector<std::string> args,
        std::vector<std::pair<std::string, std::string>> env, std::vector<std::string> unset = {})
    {
        qf::process::SpawnOptions options;
        options.argv = { (qf::test::build_bin_dir() / "qf-test-helper").string() };
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        options.env_set = std::move(env);
        options.env_unset = std::move(unset);
        auto out = qf::process::run(options);
        EXPECT_TRUE(out);
        return *out;
    }
};

TEST_F(PerfLog, AnyValueOfQfdPerfSwitchesItOnAndLinesAppendInOrder)
{
    auto log = root() / "perf.log";
    // This line would be lost if the log were truncated on opening.
    qf::test::write_text(log, "earlier\n");
    // QFD_PERF is set but empty: its presence alone switches logging on.
    auto out = helper({ "perf-log", "QFD_PERF one", "QFD_PERF two" },
        { { "QFD_PERF", "" }, { "QFD_PERF_LOG", log.string() } });
    EXPECT_EQ(out.err, "QFD_PERF one\nQFD_PERF two\n");
    EXPECT_EQ(read_text(log), "earlier\nQFD_PERF one\nQFD_PERF two\n");
}

TEST_F(PerfLog, OffWithoutQfdPerf)
{
    auto log = root() / "perf.log";
    // QFD_PERF is removed explicitly, since a value inherited from the test run's own environment
    // would switch logging on.
    auto out = helper({ "perf-log", "x" }, { { "QFD_PERF_LOG", log.string() } }, { "QFD_PERF" });
    EXPECT_EQ(out.err, "");
    EXPECT_FALSE(fs::exists(log));
}

TEST_F(PerfLog, MissingLogFolderStillReachesStderr)
{
    // Even "0" switches logging on. An unusable log path costs only the file, not the run.
    auto out = helper({ "perf-log", "line" },
        { { "QFD_PERF", "0" }, { "QFD_PERF_LOG", (root() / "no/such/dir/log").string() } });
    EXPECT_TRUE(out.status.success());
    EXPECT_EQ(out.err, "line\n");
}

TEST_F(PerfLog, LogPathIsReadOnceAtTheFirstLine)
{
    auto first = root() / "first.log", second = root() / "second.log";
    // The environment at the start names first, while second is handed over as an argument; both
    // lines must still land in first.
    auto out = helper({ "perf-log-setenv", second.string(), "a", "b" },
        { { "QFD_PERF", "1" }, { "QFD_PERF_LOG", first.string() } });
    EXPECT_EQ(read_text(first), "a\nb\n");
    EXPECT_FALSE(fs::exists(second));
}

} // namespace
