/*
 * Runs the headless program as a child process, either to its end or until a test's condition
 * calls for SIGKILL. The folder helpers give such conditions something to watch and show what a
 * killed run left behind. They read folders that may change under them, so file system errors end
 * or shorten a count instead of throwing.
 */
#include "kill_round.h"

#include "common/json_full.h"
#include "common/process.h"
#include "test_env.h"

#include <csignal>
#include <thread>

namespace qf::test {

namespace fs = std::filesystem;

Result<Json> run_headless(std::string const& name, Json const& args)
{
    process::SpawnOptions options;
    options.argv = { (build_bin_dir() / "qfd-ipc").string(), name, dump_compact(args) };
    options.out = process::Stdio::Pipe;
    options.err = process::Stdio::Pipe;
    process::RunOptions run;
    run.timeout = std::chrono::seconds(120);
    auto out = process::run(options, run);
    if (!out)
        return out.error();
    // A failed run reports its standard error as the error text.
    if (!out->status.success())
        return Error { out->err };
    auto value = parse_json(out->out);
    if (!value)
        return Error { "not JSON: " + out->out };
    return *value;
}

KillOutcome run_and_kill_when(
    std::string const& name, Json const& args, std::function<bool()> const& moment, std::chrono::seconds cap)
{
    process::SpawnOptions options;
    options.argv = { (build_bin_dir() / "qfd-ipc").string(), name, dump_compact(args) };
    auto child = process::Child::spawn(options);
    EXPECT_TRUE(child) << (child ? "" : child.error().message);
    if (!child)
        return KillOutcome::Finished;
    auto deadline = std::chrono::steady_clock::now() + cap;
    for (;;) {
        // Asked before the condition, so a run seen to have ended counts as Finished even if the
        // moment holds too.
        if (child->try_wait())
            return KillOutcome::Finished;
        // Reaching the cap also ends in Killed, so that result alone does not prove the moment
        // came.
        if (moment() || std::chrono::steady_clock::now() > deadline)
            break;
        // Yielding instead of sleeping keeps the kill close to the moment.
        std::this_thread::yield();
    }
    ::kill(child->pid(), SIGKILL);
    (void)child->wait();
    return KillOutcome::Killed;
}

size_t count_files(fs::path const& folder)
{
    // A folder that goes while it is read (the run being watched deletes it) counts what was seen.
    size_t count = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // Kept apart from the loop's error, so one entry that vanishes is skipped and the rest are
        // still counted.
        std::error_code type_ec;
        auto type = it->symlink_status(type_ec).type();
        if (type == fs::file_type::regular)
            ++count;
        else if (type == fs::file_type::directory)
            count += count_files(it->path());
    }
    return count;
}

std::vector<std::string> dot_names(fs::path const& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        auto name = it->path().filename().string();
        if (name.starts_with("."))
            names.push_back(name);
    }
    return names;
}

} // namespace qf::test
