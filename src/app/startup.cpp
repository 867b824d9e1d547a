/*
 * Turns the command line and an environment value into the state the program starts with, and
 * decides whether this process goes on at all. prepare_startup leads: it checks the arguments'
 * encoding, parses them, makes the named folders absolute, stores the baseline flag and then tries
 * the lock once. A free lock makes this the primary instance; a busy one either ends the start
 * with nullopt, after a request to the running instance, or lets it go on as a secondary one. The
 * baseline flag is process-wide state, and the lock lives in the returned StartupState.
 */
#include "app/startup.h"

#include "app/instance_channel.h"
#include "common/app_paths.h"
#include "common/text.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace qf::app {

namespace {

constexpr std::string_view ADD_FAVORITE = "--qfd-add-favorite";
constexpr std::string_view ADD_FAVORITE_EQ = "--qfd-add-favorite=";

std::atomic<bool> s_perf_baseline_mode { false };

// A start-up message that cannot be written ends the process.
void write_line_or_abort(std::FILE* stream, std::string const& line)
{
    // The flush makes a failed write show here, while the text would otherwise still sit in the
    // stream's buffer.
    auto text = line + "\n";
    if (std::fwrite(text.data(), 1, text.size(), stream) != text.size() || std::fflush(stream) != 0)
        std::abort();
}

} // namespace

// Takes three passes: plain switches, then the favorite, then folders. For {"quenfold",
// "--qfd-add-favorite", "/a", "/b"} the favorite is "/a" and the folders are {"/b"}.
CommandLine parse_command_line(std::vector<std::string> const& args)
{
    CommandLine line;
    for (auto const& arg : args) {
        if (arg == "--qfd-autostart")
            line.autostart = true;
        if (arg == "--qfd-perf-baseline")
            line.perf_baseline_switch = true;
    }
    std::optional<size_t> favorite_at; // the argument that holds the favorite's path, when apart
    for (size_t i = 0; i < args.size(); ++i) {
        auto const& arg = args[i];
        if (arg == ADD_FAVORITE) {
            // As the last argument the switch has no value, so add_favorite stays unset; the
            // search ends either way, as the first match decides.
            if (i + 1 < args.size()) {
                line.add_favorite = args[i + 1];
                favorite_at = i + 1;
            }
            break;
        }
        // The size test skips a bare "--qfd-add-favorite=", so the search goes on past it.
        if (arg.size() > ADD_FAVORITE_EQ.size() && arg.starts_with(ADD_FAVORITE_EQ)) {
            line.add_favorite = arg.substr(ADD_FAVORITE_EQ.size());
            break;
        }
    }
    // Index 0 is the program path. An unset favorite_at differs from every index, so then nothing
    // is left out on its account.
    for (size_t i = 1; i < args.size(); ++i)
        if (i != favorite_at && !args[i].empty() && !args[i].starts_with('-'))
            line.folders.push_back(args[i]);
    return line;
}

std::vector<std::string> open_folders_from(
    std::vector<std::string> const& named, std::filesystem::path const& cwd)
{
    std::vector<std::string> folders;
    for (auto const& name : named) {
        std::filesystem::path path(name);
        if (path.is_relative()) {
            path = (cwd / path).lexically_normal();
            // The root has no relative part and stays "/": ".." from "/a" gives "/", not an empty
            // path.
            if (path.has_relative_path() && !path.has_filename())
                path = path.parent_path(); // "/a/b/" from "b/." -> "/a/b"
        }
        // With an error code the test does not throw; a path that does not exist counts as no file
        // and is kept as named.
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec))
            path = path.parent_path();
        folders.push_back(path.string());
    }
    return folders;
}

bool perf_baseline_env_enabled(char const* value)
{
    if (!value || !is_valid_utf8(value))
        return false;
    std::string_view text(value);
    return text == "1" || equals_ignore_ascii_case(text, "true");
}

void store_perf_baseline_mode(bool enabled)
{
    s_perf_baseline_mode.exchange(enabled, std::memory_order_seq_cst);
}

bool perf_baseline_mode() { return s_perf_baseline_mode.load(); }

Result<std::filesystem::path> single_instance_lock_path()
{
    auto dir = QF_TRY(resolve_runtime_dir());
    return dir / (std::string(APP_IDENTIFIER) + ".single.lock");
}

std::optional<StartupState> prepare_startup(std::vector<std::string> const& args, char const* perf_env,
    std::optional<std::filesystem::path> lock_path)
{
    // Runs before parsing, so the later steps see only valid UTF-8.
    for (auto const& arg : args) {
        if (!is_valid_utf8(arg)) {
            std::fputs("command-line argument is not valid Unicode\n", stderr);
            std::abort();
        }
    }
    StartupState state;
    auto line = parse_command_line(args);
    state.options.autostart = line.autostart;
    state.options.add_favorite = line.add_favorite;
    if (!line.folders.empty()) {
        std::error_code ec;
        auto cwd = std::filesystem::current_path(ec);
        // Without a readable working directory, relative names are resolved from the root: "b"
        // becomes "/b".
        state.options.open_folders = open_folders_from(line.folders, ec ? std::filesystem::path("/") : cwd);
    }
    state.perf_baseline = perf_baseline_env_enabled(perf_env) || line.perf_baseline_switch;
    // Stored before the lock is tried, so the flag is set on each way out below.
    store_perf_baseline_mode(state.perf_baseline);
    if (state.perf_baseline)
        write_line_or_abort(stdout, "[QFD_BASELINE] perf-baseline launch mode enabled");

    // A failure to find the lock path is carried on as the lock's error, so both kinds of failure
    // meet in the branches below.
    auto path = lock_path ? Result<std::filesystem::path>(*lock_path) : single_instance_lock_path();
    auto lock = path ? FileLock::acquire(*path, FileLock::Wait::TryOnce) : Result<FileLock>(path.error());
    if (lock) {
        state.options.primary_instance = true;
        state.guard.lock = std::move(*lock);
        state.instance_socket = instance_socket_path(*path);
    } else if (FileLock::is_busy(lock.error())) {
        // A start that adds a favorite or measures the baseline has work of its own and goes on
        // beside the running instance, with primary_instance false.
        if (!state.options.add_favorite && !state.perf_baseline) {
            // The running instance may be hidden with no tray icon to bring it back: it is asked to show
            // its window and open the folders. Whether it could be asked changes nothing else here.
            RaiseRequest request { startup_token_from_environment(), state.options.open_folders };
            auto asked = ask_primary_to_raise(instance_socket_path(*path), request, std::chrono::seconds(5));
            // Only a request that carried folders is reported when it fails, since those folders
            // would otherwise go unopened without a word.
            if (!asked && !request.folders.empty())
                write_line_or_abort(stderr,
                    "the running instance could not be asked to open the folders: " + asked.error().message);
            write_line_or_abort(stderr, "Quenfold is already running (single-instance); exiting.");
            return std::nullopt;
        }
        state.options.primary_instance = false;
    } else {
        // A lock that fails for another reason does not stop the program: it runs as primary, but
        // with no lock held and instance_socket unset.
        write_line_or_abort(
            stderr, "single-instance mutex failed (" + lock.error().message + "); continuing");
        state.options.primary_instance = true;
    }
    return state;
}

} // namespace qf::app
