/*
 * Starts programs, moves data through their pipes and ends them together with their descendants.
 * Child owns one started process and its pipe ends; pump() feeds and drains those pipes until the
 * child has ended, and run() joins spawn, pump, kill on timeout and wait into one call.
 * spawn_detached() instead forks twice, so the program is not our child and needs no reaping here.
 * Since the system reuses process ids, an identity pairs the id with its start time from /proc,
 * and kill_tree() compares both before it signals.
 */
#include "common/process.h"

#include "common/file_io.h"
#include "common/text.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace qf::process {

namespace {

// A child ended by a signal has no exit code, so only the signal is filled in.
ExitStatus decode_status(int raw)
{
    ExitStatus status;
    if (WIFEXITED(raw)) {
        status.exited = true;
        status.code = WEXITSTATUS(raw);
    } else if (WIFSIGNALED(raw)) {
        status.signal = WTERMSIG(raw);
    }
    return status;
}

// Fields after the command name in /proc/PID/stat: the name may hold blanks and parentheses. The file is
// read with plain system calls: the process may vanish while we read, which must not throw.
std::optional<std::vector<std::string>> stat_fields(pid_t pid)
{
    auto read = read_file_if_exists("/proc/" + std::to_string(pid) + "/stat");
    if (!read || !*read)
        return std::nullopt;
    auto const& text = **read;
    // The last parenthesis ends the name even if the name contains one: "12 (a) b) S 1" leaves "S
    // 1".
    auto close = text.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream rest(text.substr(close + 1));
    std::vector<std::string> fields;
    for (std::string field; rest >> field;)
        fields.push_back(field);
    return fields; // fields[0] is the state (field 3 of the file)
}

// The whole text must be the number: "12x" and an empty text give nothing, as does a value too
// large for T.
template<class T> std::optional<T> parse_number(std::string const& text)
{
    T value {};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Starts from our own environment, then removes, then sets, so a name in both lists ends up set.
// The map keeps one entry per name, and a later value replaces an earlier one.
std::vector<std::string> build_environment(SpawnOptions const& options)
{
    std::map<std::string, std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string entry(*e);
        auto eq = entry.find('=');
        if (eq == std::string::npos)
            continue;
        env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (auto const& name : options.env_unset)
        env.erase(name);
    for (auto const& [name, value] : options.env_set)
        env[name] = value;
    std::vector<std::string> out;
    out.reserve(env.size());
    for (auto const& [name, value] : env)
        out.push_back(name + "=" + value);
    return out;
}

// The argument and environment vectors of a child, ready for exec: the pointers point into `env` and
// into the options' argument strings, which must outlive them.
struct ExecVectors {
    std::vector<std::string> env;
    std::vector<char*> argv;
    std::vector<char*> envp;
};

// The pointers into `env` are taken only once it is complete, because growing the vector could
// move its strings. Moving the result keeps them valid; a copy would still point into the
// original's strings.
ExecVectors exec_vectors(SpawnOptions const& options)
{
    ExecVectors out;
    for (auto const& arg : options.argv)
        out.argv.push_back(const_cast<char*>(arg.c_str()));
    out.argv.push_back(nullptr);
    out.env = build_environment(options);
    for (auto& entry : out.env)
        out.envp.push_back(entry.data());
    out.envp.push_back(nullptr);
    return out;
}

// The PATH given for the child, if any (the last one counts).
std::optional<std::string> child_path(SpawnOptions const& options)
{
    std::optional<std::string> path;
    for (auto const& [name, value] : options.env_set) {
        if (name == "PATH")
            path = value;
    }
    return path;
}

struct Pipe {
    UniqueFd read, write;
};

Result<Pipe> make_pipe()
{
    int fds[2];
    // Close-on-exec keeps these ends out of other programs we start. A stray copy of a write end
    // would stop the reader from ever seeing the end of the data.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return Error { "Failed to create a pipe: " + os_error_text(errno) };
    return Pipe { UniqueFd(fds[0]), UniqueFd(fds[1]) };
}

} // namespace

std::optional<unsigned long long> process_start_ticks(pid_t pid)
{
    auto fields = stat_fields(pid);
    // The list begins at field 3 of the file, so field 22 sits at index 19 and at least 20 entries
    // are needed.
    if (!fields || fields->size() < 20)
        return std::nullopt;
    return parse_number<unsigned long long>((*fields)[19]); // field 22: starttime
}

// False both when the process is gone and when its id now belongs to a process with another start
// time.
bool identity_matches(ProcessIdentity const& identity)
{
    if (identity.pid <= 0)
        return false;
    auto ticks = process_start_ticks(identity.pid);
    return ticks && *ticks == identity.start_ticks;
}

// Looks every 10 ms. The state is checked before the deadline, so a cap of zero still gets one
// look.
bool wait_until_ended(ProcessIdentity const& identity, std::chrono::milliseconds cap)
{
    auto deadline = std::chrono::steady_clock::now() + cap;
    while (true) {
        if (!identity_matches(identity))
            return true;
        // A zombie has let go of everything it held; reaping it is its parent's business.
        if (auto fields = stat_fields(identity.pid);
            fields && !fields->empty() && ((*fields)[0] == "Z" || (*fields)[0] == "X"))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Takes a snapshot of every process's parent from /proc, walks it down from the root, then kills
// what it found. Does nothing if the id no longer belongs to the process meant.
void kill_tree(ProcessIdentity const& identity)
{
    if (!identity_matches(identity))
        return;
    // Collect descendants first: once the root dies they are re-parented and the chain is lost.
    std::map<pid_t, pid_t> parent_of;
    if (DIR* dir = ::opendir("/proc")) {
        while (auto* entry = ::readdir(dir)) {
            char* end = nullptr;
            long pid = std::strtol(entry->d_name, &end, 10);
            // Only entries that are wholly a number are processes; names such as "self" are
            // skipped.
            if (!end || *end || pid <= 0)
                continue;
            auto fields = stat_fields(static_cast<pid_t>(pid));
            if (!fields || fields->size() < 2)
                continue;
            // Index 1 is field 4 of the file, the parent's id.
            if (auto parent = parse_number<pid_t>((*fields)[1]))
                parent_of[static_cast<pid_t>(pid)] = *parent;
        }
        ::closedir(dir);
    }
    // The list grows while it is walked, hence the index rather than an iterator. If 11 is a child
    // of 10 and 12 a child of 11, it goes from 10 to 10, 11 and then 10, 11, 12.
    std::vector<pid_t> tree { identity.pid };
    for (size_t i = 0; i < tree.size(); ++i) {
        for (auto const& [pid, parent] : parent_of) {
            if (parent == tree[i])
                tree.push_back(pid);
        }
    }
    ::kill(-identity.pid, SIGKILL);
    // The group signal above reaches members whose parent has already gone; this loop reaches
    // descendants that moved to a group of their own.
    for (auto pid : tree)
        ::kill(pid, SIGKILL);
}

// Collects the child's setup as posix_spawn actions and attributes, starts it, and keeps our ends
// of the pipes. The child leads a new process group whose id is its own pid, which kill_tree()
// relies on.
Result<Child> Child::spawn(SpawnOptions const& options)
{
    if (options.argv.empty() || options.argv[0].empty())
        return Error { "Failed to start a process: no program given" };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    auto cleanup = [&] {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    };

    std::optional<Pipe> in_pipe, out_pipe, err_pipe;
    // Plans one standard stream of the child. Inherit adds no action, so the child keeps our
    // descriptor.
    auto plan = [&](Stdio mode, int target, std::optional<Pipe>& pipe, bool child_reads) -> Result<void> {
        switch (mode) {
        case Stdio::Null:
            posix_spawn_file_actions_addopen(
                &actions, target, "/dev/null", child_reads ? O_RDONLY : O_WRONLY, 0);
            break;
        case Stdio::Inherit:
            break;
        case Stdio::Pipe: {
            auto made = make_pipe();
            if (!made)
                return made.error();
            pipe = std::move(*made);
            int child_end = child_reads ? pipe->read.get() : pipe->write.get();
            // The copy made by dup2 does not carry close-on-exec, so it stays open in the program
            // while the original pipe ends close.
            posix_spawn_file_actions_adddup2(&actions, child_end, target);
            break;
        }
        }
        return {};
    };
    // If a later stream fails, the pipes already made are closed by their owners on return.
    for (auto [mode, target, pipe, reads] :
        { std::tuple { options.in, 0, &in_pipe, true }, std::tuple { options.out, 1, &out_pipe, false },
            std::tuple { options.err, 2, &err_pipe, false } }) {
        if (auto planned = plan(mode, target, *pipe, reads); !planned) {
            cleanup();
            return planned.error();
        }
    }
    if (options.cwd)
        posix_spawn_file_actions_addchdir_np(&actions, options.cwd->c_str());

    // Blocked and ignored signals would otherwise carry over into the new program; it starts with
    // none blocked and default handling.
    sigset_t no_signals, default_signals;
    sigemptyset(&no_signals);
    sigfillset(&default_signals);
    posix_spawnattr_setsigmask(&attr, &no_signals);
    posix_spawnattr_setsigdefault(&attr, &default_signals);
    posix_spawnattr_setpgroup(&attr, 0);
    // Each attribute set above takes effect only if its flag is given here.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // Must stay alive until posix_spawn returns, as the call reads the strings through these
    // pointers.
    auto vectors = exec_vectors(options);

    // posix_spawnp searches our own PATH; honour a PATH given for the child instead.
    std::string program = options.argv[0];
    if (program.find('/') == std::string::npos) {
        auto found = find_program(program, child_path(options));
        if (!found) {
            cleanup();
            return Error { "Failed to start " + program + ": " + os_error_text(ENOENT) };
        }
        // A found path contains a slash, even for the current folder ("./name"), so no second
        // search takes place.
        program = found->string();
    }

    pid_t pid = 0;
    // posix_spawn returns the error number itself and does not report through errno.
    int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, vectors.argv.data(), vectors.envp.data());
    cleanup();
    if (rc != 0)
        return Error { "Failed to start " + options.argv[0] + ": " + os_error_text(rc) };

    Child child;
    child.m_identity.pid = pid;
    // A child that has already ended stays a zombie until it is waited for, so its start time can
    // still be read.
    child.m_identity.start_ticks = process_start_ticks(pid).value_or(0);
#ifdef SYS_pidfd_open
    // Where the call fails it gives -1, and pump() then looks for the exit by timed checks.
    child.m_exit = UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#endif
    // Only our end of each pipe is moved out. The child's ends close when the local pipes go out
    // of scope, without which the output would never reach its end.
    if (in_pipe)
        child.m_in = std::move(in_pipe->write);
    if (out_pipe)
        child.m_out = std::move(out_pipe->read);
    if (err_pipe)
        child.m_err = std::move(err_pipe->read);
    return child;
}

// The source is left without an identity, so its destructor neither kills nor waits for the child
// that has moved here.
Child::Child(Child&& other) noexcept
    : m_identity(std::exchange(other.m_identity, {}))
    , m_status(std::exchange(other.m_status, std::nullopt))
    , m_in(std::move(other.m_in))
    , m_out(std::move(other.m_out))
    , m_err(std::move(other.m_err))
    , m_exit(std::move(other.m_exit))
{
}

// Destroying the old value first kills and reaps a child still running in it. The move constructor
// cannot throw, so the object is always rebuilt.
Child& Child::operator=(Child&& other) noexcept
{
    if (this != &other) {
        this->~Child();
        new (this) Child(std::move(other));
    }
    return *this;
}

// Leaves no zombie: a child that has ended is reaped, and one still running is killed with its
// tree and then waited for.
Child::~Child()
{
    if (m_identity.pid <= 0 || m_status)
        return;
    if (!try_wait()) {
        kill_tree();
        (void)wait();
    }
}

Result<ExitStatus> Child::wait()
{
    // The system hands out a child's status once, so it is kept for later calls; a second waitpid
    // would fail.
    if (m_status)
        return *m_status;
    int raw = 0;
    for (;;) {
        pid_t r = ::waitpid(m_identity.pid, &raw, 0);
        if (r == m_identity.pid)
            break;
        if (r < 0 && errno == EINTR)
            continue;
        return Error { "Failed to wait for process " + std::to_string(m_identity.pid) + ": "
            + os_error_text(errno) };
    }
    m_status = decode_status(raw);
    return *m_status;
}

// Empty while the child still runs, and also when waitpid fails.
std::optional<ExitStatus> Child::try_wait()
{
    if (m_status)
        return m_status;
    int raw = 0;
    pid_t r = ::waitpid(m_identity.pid, &raw, WNOHANG);
    if (r == m_identity.pid)
        m_status = decode_status(raw);
    return m_status;
}

void Child::kill_tree()
{
    // Once the child is reaped its id may belong to another process.
    if (m_status)
        return;
    // Our own unreaped child cannot have had its id reused, so the identity check holds.
    process::kill_tree(m_identity);
}

// Each round looks for the child's exit, checks the time limits, then polls the open pipes and the
// exit descriptor together. It finishes when both outputs are at their end and the exit was seen,
// or when the grace after the exit runs out. On TimedOut and Stopped the child may still be
// running, and ending it is left to the caller.
Result<PumpEnd> pump(Child& child, PumpPolicy const& policy)
{
    using Clock = std::chrono::steady_clock;
    std::string_view pending_input = policy.input;
    // With nothing to send, closing at once lets a child that reads its input see the end of it.
    if (child.stdin_pipe().valid() && pending_input.empty())
        child.stdin_pipe().reset();
    // A blocking write of a large input could hang while the child is itself blocked on output we
    // are not reading.
    if (child.stdin_pipe().valid())
        ::fcntl(child.stdin_pipe().get(), F_SETFL, O_NONBLOCK);

    // At least 1 ms, so that a zero setting does not turn the loop into a busy wait.
    auto const check_ms = static_cast<int>(std::max<long long>(policy.exit_check.count(), 1));
    auto const gather_ms = static_cast<int>(policy.gather.count());
    std::optional<Clock::time_point> ended_at;
    int exit_interval = 1; // ms
    bool gather = false;
    char buffer[65536];
    while (child.stdout_pipe().valid() || child.stderr_pipe().valid() || !ended_at) {
        if (!ended_at && child.try_wait()) {
            ended_at = Clock::now();
            if (!child.stdout_pipe().valid() && !child.stderr_pipe().valid())
                break; // ended with both pipes read to their end: nothing is left to wait for
        }
        auto now = Clock::now();
        if (ended_at && now - *ended_at >= policy.exited_grace)
            break; // a descendant still holds a pipe: what arrived so far is kept
        // The deadline applies only while the child runs; after its exit the grace is the limit.
        if (!ended_at && policy.deadline && now >= *policy.deadline)
            return PumpEnd::TimedOut;
        // A plain sleep that lets small pieces of output collect, so the next read takes them
        // together.
        if (gather) {
            gather = false;
            ::poll(nullptr, 0, gather_ms);
        }
        std::vector<pollfd> fds;
        if (child.stdout_pipe().valid())
            fds.push_back({ child.stdout_pipe().get(), POLLIN, 0 });
        if (child.stderr_pipe().valid())
            fds.push_back({ child.stderr_pipe().get(), POLLIN, 0 });
        // The child's end wakes the wait when it has a pidfd. Without one, once both output pipes are
        // closed the program is ending: its exit is looked for soon, then less and less often.
        int wait_ms = check_ms;
        bool watch_exit = !ended_at && child.exit_fd() >= 0;
        if (fds.empty() && !watch_exit) {
            // The waits run 1, 2, 4, 8 ms and so on, up to check_ms.
            wait_ms = std::min(exit_interval, check_ms);
            exit_interval = std::min(exit_interval * 2, check_ms);
        }
        if (watch_exit)
            fds.push_back({ child.exit_fd(), POLLIN, 0 });
        if (child.stdin_pipe().valid())
            fds.push_back({ child.stdin_pipe().get(), POLLOUT, 0 });
        // The limit in force is the end of the grace after the exit, or the deadline, if any,
        // before it.
        auto const until = ended_at ? std::optional(*ended_at + policy.exited_grace) : policy.deadline;
        if (until) {
            // Rounded up, as 0.4 ms cut to 0 would make poll return at once, over and over. With a
            // limit 30 ms away and a wait of 100 ms, the wait becomes 30.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - now).count();
            wait_ms = static_cast<int>(std::clamp<long long>(left, 0, wait_ms));
        }
        int ready = ::poll(fds.data(), fds.size(), wait_ms);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return Error { os_error_text(errno) };
        if (ready == 0)
            continue;
        for (auto const& p : fds) {
            if (!p.revents || p.fd == child.exit_fd())
                continue; // the exit is taken by the next round's try_wait
            if (p.fd == child.stdin_pipe().get()) {
                auto n = ::write(p.fd, pending_input.data(), pending_input.size());
                // The pipe may take only part of the input; the rest waits until poll reports room
                // again.
                if (n > 0)
                    pending_input.remove_prefix(static_cast<size_t>(n));
                // Any other error, such as a child that closed its input, drops the rest of the
                // input while the output is still read.
                if (n < 0 && errno != EAGAIN && errno != EINTR)
                    pending_input = {};
                if (pending_input.empty())
                    child.stdin_pipe().reset();
                continue;
            }
            bool is_out = p.fd == child.stdout_pipe().get();
            auto n = ::read(p.fd, buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            // Zero is the end of the stream. Closing the pipe takes it out of the next poll and
            // lets the loop finish.
            if (n <= 0) {
                (is_out ? child.stdout_pipe() : child.stderr_pipe()).reset();
                continue;
            }
            // A read that fills the buffer suggests more is waiting, so only a shorter one earns
            // the pause.
            if (is_out)
                gather = gather_ms > 0 && static_cast<size_t>(n) < sizeof buffer;
            // Output without a sink is still read, since a full pipe would block the child.
            auto const& sink = is_out ? policy.on_out : policy.on_err;
            if (sink && !sink(std::string_view(buffer, static_cast<size_t>(n))))
                return PumpEnd::Stopped;
        }
    }
    return PumpEnd::Finished;
}

// Runs a program to its end and returns its status and captured output, replacing whatever stream
// modes the options held. An early return on an error leaves the child to its destructor, which
// kills and reaps it.
Result<Output> run(SpawnOptions options, RunOptions const& run_options)
{
    options.in = run_options.input ? Stdio::Pipe : Stdio::Null;
    options.out = Stdio::Pipe;
    options.err = Stdio::Pipe;
    auto child = QF_TRY(Child::spawn(options));
    Output output;

    PumpPolicy policy;
    if (run_options.timeout)
        policy.deadline = std::chrono::steady_clock::now() + *run_options.timeout;
    if (run_options.input)
        policy.input = *run_options.input;
    auto capture = [max = run_options.max_output](std::string& sink) {
        return [&sink, max](std::string_view piece) {
            // With a limit of 10 and 8 bytes held, a piece of 5 adds 2; once full, each piece adds
            // nothing.
            sink.append(piece.substr(0, max > sink.size() ? max - sink.size() : 0));
            return true; // the rest is read and dropped
        };
    };
    policy.on_out = capture(output.out);
    policy.on_err = capture(output.err);
    auto end = pump(child, policy);
    if (!end)
        return Error { "Failed to read from " + options.argv[0] + ": " + end.error().message };
    // Killed before the wait below, which would otherwise block for as long as the program runs.
    // What was captured until then is kept.
    if (*end == PumpEnd::TimedOut) {
        output.timed_out = true;
        child.kill_tree();
    }
    output.status = QF_TRY(child.wait());
    return output;
}

// Forks a middle process that forks the real one and exits at once, so the program is handed to
// another parent. Two pipes bring back its id and any failure to start it, and the call returns
// only after the exec has succeeded or failed.
Result<ProcessIdentity> spawn_detached(SpawnOptions const& options)
{
    if (options.argv.empty() || options.argv[0].empty())
        return Error { "Failed to start a process: no program given" };
    auto program = find_program(options.argv[0], child_path(options));
    if (!program)
        return Error { "Failed to start " + options.argv[0] + ": " + os_error_text(ENOENT) };

    // Everything the forked children touch is prepared here: between fork and exec only
    // async-signal-safe calls are allowed.
    std::string program_text = program->string();
    auto vectors = exec_vectors(options);
    std::string cwd = options.cwd ? options.cwd->string() : std::string {};
    auto status_pipe = QF_TRY(make_pipe()); // the grandchild reports a failed exec through it
    auto pid_pipe = QF_TRY(make_pipe()); // the middle process reports the grandchild's id through it

    pid_t middle = ::fork();
    if (middle < 0)
        return Error { "Failed to start " + options.argv[0] + ": " + os_error_text(errno) };
    if (middle == 0) {
        pid_t grandchild = ::fork();
        if (grandchild != 0) {
            // Sent before the middle process exits, so the id is already in the pipe when the
            // parent has reaped it. A failed second fork shows as exit code 1.
            if (grandchild > 0) [[maybe_unused]]
                auto w = ::write(pid_pipe.write.get(), &grandchild, sizeof grandchild);
            ::_exit(grandchild < 0 ? 1 : 0);
        }
        // A session of its own: no controlling terminal, and it leads the process group its tree is in.
        ::setsid();
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // Ignored signals stay ignored across exec, so each is set back; the calls for SIGKILL and
        // SIGSTOP fail without effect.
        for (int sig = 1; sig < NSIG; ++sig)
            ::signal(sig, SIG_DFL);
        int null_fd = ::open("/dev/null", O_RDWR);
        if (null_fd >= 0) {
            for (int fd = 0; fd < 3; ++fd) {
                // Only Inherit keeps our stream. Pipe is treated like Null here, as nobody would
                // hold the other end.
                bool inherit = (fd == 0 && options.in == Stdio::Inherit)
                    || (fd == 1 && options.out == Stdio::Inherit)
                    || (fd == 2 && options.err == Stdio::Inherit);
                if (!inherit)
                    ::dup2(null_fd, fd);
            }
        }
        int err = 0;
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0)
            err = errno;
        if (!err) {
            ::execve(program_text.c_str(), vectors.argv.data(), vectors.envp.data());
            // Reached only when execve fails, as success replaces this process.
            err = errno;
        }
        [[maybe_unused]] auto w = ::write(status_pipe.write.get(), &err, sizeof err);
        ::_exit(127);
    }
    // Our own copies of the write ends must go first, or the reads below would never see the end
    // of the pipes.
    status_pipe.write.reset();
    pid_pipe.write.reset();
    int raw = 0;
    while (::waitpid(middle, &raw, 0) < 0 && errno == EINTR) { }
    if (!WIFEXITED(raw) || WEXITSTATUS(raw) != 0)
        return Error { "Failed to start " + options.argv[0] + ": fork failed" };
    pid_t started = 0;
    while (::read(pid_pipe.read.get(), &started, sizeof started) < 0 && errno == EINTR) { }
    // Read before the exec result: the start time stays the same across exec.
    ProcessIdentity identity { started, started > 0 ? process_start_ticks(started).value_or(0) : 0 };
    int child_errno = 0;
    ssize_t n;
    while ((n = ::read(status_pipe.read.get(), &child_errno, sizeof child_errno)) < 0 && errno == EINTR) { }
    // A successful exec closes the write end, so the read gives 0 bytes; a full number means the
    // folder change or the exec failed.
    if (n == static_cast<ssize_t>(sizeof child_errno) && child_errno != 0)
        return Error { "Failed to start " + options.argv[0] + ": " + os_error_text(child_errno) };
    return identity;
}

// A name with a slash is tested as it is; any other is looked for in each PATH folder, and the
// first match wins.
std::optional<std::filesystem::path> find_program(
    std::string const& name, std::optional<std::string> path_env)
{
    if (name.empty())
        return std::nullopt;
    auto is_executable = [](std::filesystem::path const& p) {
        struct stat st { };
        // Folders usually have the execute bit too, so the regular file test is needed.
        return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
    };
    if (name.find('/') != std::string::npos)
        return is_executable(name) ? std::optional<std::filesystem::path>(name) : std::nullopt;
    // A given path replaces ours even when empty; the fixed folders serve only when PATH is not
    // set at all.
    std::string path = path_env ? *path_env : (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    size_t start = 0;
    // The "<=" lets a trailing colon count: in "/bin:" the second round starts at 5, the size, and
    // gives an empty entry, which means the current folder.
    while (start <= path.size()) {
        auto end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        std::string dir = path.substr(start, end - start);
        if (dir.empty())
            dir = ".";
        auto candidate = std::filesystem::path(dir) / name;
        if (is_executable(candidate))
            return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

} // namespace qf::process
