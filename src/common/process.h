#pragma once

// Child processes: started from an argument vector (never a shell string), in a process group of their
// own, with stdio to /dev/null, the parent's streams or pipes, and always reaped. Killing a tree kills the
// group and every descendant, after checking that the remembered id still belongs to the process started.

#include "common/result.h"
#include "common/unique_fd.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace qf::process {

enum class Stdio { Null, Inherit, Pipe };

struct SpawnOptions {
    std::vector<std::string> argv; // argv[0] is looked up on PATH when it has no "/"
    std::optional<std::filesystem::path> cwd;
    std::vector<std::pair<std::string, std::string>> env_set;
    std::vector<std::string> env_unset;
    Stdio in { Stdio::Null };
    Stdio out { Stdio::Null };
    Stdio err { Stdio::Null };
};

struct ExitStatus {
    bool exited { false }; // true: ended by exit(code); false: killed by signal
    int code { -1 };
    int signal { 0 };
    bool success() const { return exited && code == 0; }
};

// Identifies one process across pid reuse: its id and its start time in clock ticks since boot.
struct ProcessIdentity {
    pid_t pid { 0 };
    unsigned long long start_ticks { 0 };
};

std::optional<unsigned long long> process_start_ticks(pid_t pid);
bool identity_matches(ProcessIdentity const& identity);

// Kills the process group led by the identified process and all its descendants. Does nothing when the
// id now belongs to another process or the process is gone.
void kill_tree(ProcessIdentity const& identity);

// Waits until the identified process has ended, for at most `cap`: true when it has (its id then names
// no process, another one, or a zombie that its parent has yet to reap). The process need not be our child.
bool wait_until_ended(ProcessIdentity const& identity, std::chrono::milliseconds cap);

class Child {
public:
    static Result<Child> spawn(SpawnOptions const& options);
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(Child const&) = delete;
    ~Child(); // a child still running is killed with its tree and reaped

    pid_t pid() const { return m_identity.pid; }
    ProcessIdentity identity() const { return m_identity; }
    UniqueFd& stdin_pipe() { return m_in; }
    UniqueFd& stdout_pipe() { return m_out; }
    UniqueFd& stderr_pipe() { return m_err; }
    // Readable once the child has ended (a pidfd), or -1 where the kernel gives none.
    int exit_fd() const { return m_exit.get(); }

    Result<ExitStatus> wait();
    std::optional<ExitStatus> try_wait();
    void kill_tree();

private:
    Child() = default;
    ProcessIdentity m_identity;
    std::optional<ExitStatus> m_status;
    UniqueFd m_in, m_out, m_err;
    UniqueFd m_exit;
};

// How a read loop over a started child's pipes behaves. The loop reads stdout and stderr as they come
// and writes `input` to stdin (then closes it), until both output pipes are closed and the child has exited.
struct PumpPolicy {
    // Reached before the child exits: the loop ends with PumpEnd::TimedOut and leaves the child running.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // The longest one wait on quiet pipes lasts: it bounds both the notice of the exit and the overshoot of
    // the deadline.
    std::chrono::milliseconds exit_check { 50 };
    // A program may leave a background process holding our pipes after it has exited (a daemon started by
    // it): once the child itself is gone, output is taken for this long more, then the pipes are let go.
    std::chrono::milliseconds exited_grace { 200 };
    // After a short read of stdout the output is left to gather this long before the next read (0: read on
    // at once). A program writing many small pieces would otherwise wake the reader, and itself, for each.
    std::chrono::milliseconds gather { 0 };
    std::string_view input;
    // Each piece read, in order; an answer of false ends the loop with PumpEnd::Stopped.
    std::function<bool(std::string_view)> on_out;
    std::function<bool(std::string_view)> on_err;
};

enum class PumpEnd { Finished, TimedOut, Stopped };

// Runs the loop over the child's pipes (those it has). The error is the system's text of a failed wait.
Result<PumpEnd> pump(Child& child, PumpPolicy const& policy);

struct RunOptions {
    std::optional<std::chrono::milliseconds> timeout;
    std::optional<std::string> input; // written to stdin, then stdin is closed
    size_t max_output { 16 * 1024 * 1024 }; // per stream; the rest is read and dropped
};

struct Output {
    ExitStatus status;
    std::string out;
    std::string err;
    bool timed_out { false };
};

// Runs to completion, capturing stdout and stderr. On timeout the tree is killed and timed_out is set.
Result<Output> run(SpawnOptions options, RunOptions const& run_options = {});

// Starts a program that outlives us (double fork): it is re-parented at once and never becomes our zombie.
// It runs in a session and process group of its own; the answer identifies it (pid and start time).
Result<ProcessIdentity> spawn_detached(SpawnOptions const& options);

// Looks a program name up on PATH (the given value, else the environment's). nullopt when absent.
std::optional<std::filesystem::path> find_program(
    std::string const& name, std::optional<std::string> path_env = {});

} // namespace qf::process
