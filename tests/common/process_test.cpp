/*
 * Starts real programs through qf::process and checks their output, status and end. The tests take
 * two routes: process::run, which covers a whole run with input and timeout, and Child::spawn,
 * after which the test itself reads the pipes, waits and kills. On the second route pump only
 * moves output and reports why it stopped, so the child must still be waited for, and killed first
 * if it would go on running. Long sleeps stand for programs that do not end by themselves.
 */
#include "common/process.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
namespace process = qf::process;

// Signal 0 tests for the process without sending anything. A process that has ended but has not
// been reaped still counts as alive.
bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

class Process : public qf::test::IsolatedTest { };

TEST_F(Process, RunsAnArgumentVectorWithoutAShell)
{
    process::SpawnOptions options;
    // A shell would expand $HOME, run the backquoted x and end the command at the semicolon; here
    // the text must arrive unchanged.
    options.argv = { "printf", "%s|%s", "a b", "$HOME;`x`" };
    auto out = process::run(options);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->status.success());
    EXPECT_EQ(out->out, "a b|$HOME;`x`");
}

TEST_F(Process, HonoursFolderEnvironmentAndInput)
{
    process::SpawnOptions options;
    // cat ends only when its input does, so this run finishes only if stdin is closed after the
    // text has been written.
    options.argv = { "sh", "-c", "pwd; echo \"$QF_X\"; cat" };
    options.cwd = root();
    options.env_set = { { "QF_X", "set" } };
    process::RunOptions run;
    run.input = std::string("from stdin");
    auto out = process::run(options, run);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->out, root().string() + "\nset\nfrom stdin");
}

TEST_F(Process, ReportsExitCodesSignalsAndMissingPrograms)
{
    process::SpawnOptions failing;
    failing.argv = { "sh", "-c", "echo oops >&2; exit 3" };
    auto out = process::run(failing);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->status.code, 3);
    EXPECT_EQ(out->err, "oops\n");

    // A program that cannot be found is an error of run itself, whereas the exit code 3 above
    // belongs to a run that succeeded.
    process::SpawnOptions missing;
    missing.argv = { "qf-no-such-program" };
    auto started = process::run(missing);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message,
        "Failed to start qf-no-such-program: No such file or directory (os error 2)");
}

TEST_F(Process, TimeoutKillsTheWholeTree)
{
    process::SpawnOptions options;
    options.argv = { (qf::test::build_bin_dir() / "qf-test-helper").string(), "sleep-tree" };
    options.out = process::Stdio::Pipe;
    auto child = process::Child::spawn(options);
    ASSERT_TRUE(child);
    char buffer[32] = {};
    // Reading one byte less than the zero-filled buffer holds keeps a nul at the end for atoi.
    auto n = ::read(child->stdout_pipe().get(), buffer, sizeof buffer - 1);
    ASSERT_GT(n, 0);
    pid_t grandchild = std::atoi(buffer);
    ASSERT_TRUE(alive(grandchild));
    child->kill_tree();
    // wait reaps the direct child only. The grandchild is not ours to reap, so its end has to be
    // polled for.
    auto status = child->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, SIGKILL);
    // Re-parented to init, which reaps it.
    EXPECT_TRUE(qf::test::wait_until([&] { return !alive(grandchild); }));

    process::SpawnOptions slow;
    slow.argv = { "sleep", "30" };
    process::RunOptions run;
    // Running out of time is not an error of run: the result holds a value, with timed_out set and
    // a status that is no success.
    run.timeout = 200ms;
    auto out = process::run(slow, run);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->timed_out);
    EXPECT_FALSE(out->status.success());
}

TEST_F(Process, ABackgroundProcessHoldingThePipesDoesNotKeepTheRunWaiting)
{
    // The shell exits at once; the sleep it leaves behind keeps stdout and stderr open for a minute.
    process::SpawnOptions options;
    // $! is the id of the background sleep, which the test reads back from stdout.
    options.argv = { "sh", "-c", "sleep 60 & echo $!; echo done >&2" };
    process::RunOptions run;
    // The limit lies below the 60 seconds of the sleep, so a run that waited for the pipes to
    // close would show up as timed out.
    run.timeout = 30s;
    auto out = process::run(options, run);
    ASSERT_TRUE(out);
    EXPECT_FALSE(out->timed_out);
    EXPECT_TRUE(out->status.success());
    EXPECT_EQ(out->err, "done\n");
    pid_t background = std::stoi(out->out);
    // The sleep outlives the run, so the test has to end it itself.
    EXPECT_TRUE(alive(background));
    ::kill(background, SIGKILL);
}

process::Child spawn_piped(std::string const& script)
{
    process::SpawnOptions options;
    options.argv = { "sh", "-c", script };
    options.out = process::Stdio::Pipe;
    options.err = process::Stdio::Pipe;
    auto child = process::Child::spawn(options);
    EXPECT_TRUE(child) << (child ? "" : child.error().message);
    return std::move(child).value();
}

TEST_F(Process, PumpHandsOverEveryPieceInOrderHoweverSmallItIsWritten)
{
    std::string expected;
    for (int i = 0; i < 3000; ++i)
        expected += "line" + std::to_string(i) + "\n";
    // gather may change how the output is cut into pieces, but the joined text must be the same
    // with and without it.
    for (auto gather : { 0ms, 2ms }) {
        auto child
            = spawn_piped("i=0; while [ $i -lt 3000 ]; do echo line$i; i=$((i+1)); done; echo end >&2");
        std::string out, err;
        process::PumpPolicy policy;
        policy.gather = gather;
        // Returning true asks for more; a sink that returns false ends the pump with
        // PumpEnd::Stopped.
        policy.on_out = [&](std::string_view piece) {
            out += piece;
            return true;
        };
        policy.on_err = [&](std::string_view piece) {
            err += piece;
            return true;
        };
        auto end = process::pump(child, policy);
        ASSERT_TRUE(end);
        EXPECT_EQ(*end, process::PumpEnd::Finished);
        EXPECT_EQ(out, expected) << "gather " << gather.count() << " ms";
        EXPECT_EQ(err, "end\n");
        auto status = child.wait();
        ASSERT_TRUE(status);
        EXPECT_TRUE(status->success());
    }
}

TEST_F(Process, AChildsEndCanBeWaitedForOnItsExitDescriptor)
{
    // The read loop waits on this descriptor, so it wakes as the program ends, also after its pipes closed.
    auto child = spawn_piped("exec >&- 2>&-; exit 3");
    ASSERT_GE(child.exit_fd(), 0);
    EXPECT_TRUE(::fcntl(child.exit_fd(), F_GETFD) & FD_CLOEXEC); // never handed to other children
    pollfd exit { child.exit_fd(), POLLIN, 0 };
    ASSERT_EQ(::poll(&exit, 1, -1), 1);
    // Once poll has reported the descriptor as readable, the status must be there at the first
    // attempt, without a retry.
    auto status = child.try_wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->code, 3);

    auto closing = spawn_piped("exec >&- 2>&-; exit 4");
    auto end = process::pump(closing, {});
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, process::PumpEnd::Finished);
    ASSERT_TRUE(closing.try_wait().has_value());
    // Asking again after the end still gives the status.
    EXPECT_EQ(closing.try_wait()->code, 4);
}

TEST_F(Process, PumpStopsForASinkAndAtTheDeadlineWithTheChildLeftRunning)
{
    struct Case {
        char const* script;
        bool sink_refuses;
        process::PumpEnd end;
    };
    // The second program closes its pipes and goes on running: the deadline still holds.
    for (auto const& c : { Case { "echo one; sleep 30", true, process::PumpEnd::Stopped },
             Case { "exec >&- 2>&-; sleep 30", false, process::PumpEnd::TimedOut } }) {
        auto child = spawn_piped(c.script);
        process::PumpPolicy policy;
        // The refusing sink gets 30 seconds, so it stops the pump at "one" long before the
        // deadline. The silent program has no output to stop on and must run into its 200 ms.
        policy.deadline = std::chrono::steady_clock::now() + (c.sink_refuses ? 30s : 200ms);
        policy.on_out = [&](std::string_view) { return !c.sink_refuses; };
        auto end = process::pump(child, policy);
        ASSERT_TRUE(end);
        EXPECT_EQ(*end, c.end) << c.script;
        // Both programs are still in their sleep, so the test has to kill and reap them.
        EXPECT_FALSE(child.try_wait().has_value()) << c.script;
        child.kill_tree();
        EXPECT_TRUE(child.wait());
    }

    process::SpawnOptions closing;
    // The same program through run: closed pipes must not be taken for the end of the program, and
    // the timeout still applies.
    closing.argv = { "sh", "-c", "exec >&- 2>&-; sleep 30" };
    process::RunOptions run;
    run.timeout = 200ms;
    auto out = process::run(closing, run);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->timed_out);
    EXPECT_FALSE(out->status.success());
}

TEST_F(Process, KillTreeIgnoresAnIdentityThatNoLongerMatches)
{
    process::SpawnOptions options;
    options.argv = { "sleep", "30" };
    auto child = process::Child::spawn(options);
    ASSERT_TRUE(child);
    auto stale = child->identity();
    stale.start_ticks += 1; // as if the id had been reused by another process
    // The id still belongs to the live child, so only the difference in start_ticks can hold this
    // kill back.
    process::kill_tree(stale);
    // Had the stale kill reached the child, it would be dying, and a dying process never stops: it stops
    // for our own SIGSTOP only when nothing reached it first.
    ASSERT_EQ(::kill(child->pid(), SIGSTOP), 0);
    int raw = 0;
    // WUNTRACED makes waitpid return for a stopped child as well as for an ended one, and
    // WIFSTOPPED tells them apart. A stop does not reap the child, so it can still be waited for
    // below.
    ASSERT_EQ(::waitpid(child->pid(), &raw, WUNTRACED), child->pid());
    EXPECT_TRUE(WIFSTOPPED(raw)) << "the child ended with signal " << (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
    child->kill_tree();
    EXPECT_TRUE(child->wait());
}

TEST_F(Process, DetachedProgramsRunAndFailuresAreReported)
{
    auto marker = root() / "detached.txt";
    process::SpawnOptions options;
    // The second "sh" fills $0 and the path becomes $1, so the path needs no quoting inside the
    // script.
    options.argv = { "sh", "-c", "echo ran > \"$1\"", "sh", marker.string() };
    ASSERT_TRUE(process::spawn_detached(options));
    // The shell creates the file before it writes to it: wait for the text, not the name.
    EXPECT_TRUE(qf::test::wait_until([&] { return qf::test::read_text(marker) == "ran\n"; }));

    process::SpawnOptions bad_dir;
    bad_dir.argv = { "true" };
    bad_dir.cwd = root() / "no-such-folder";
    // The program itself would start, so the folder is what fails, and the caller learns of it
    // although the program is detached.
    EXPECT_FALSE(process::spawn_detached(bad_dir));
}

} // namespace
