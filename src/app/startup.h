#pragma once

// The parts of start-up that need no window: reading the command line and QFD_PERF_BASELINE, the
// single-instance decision with its messages, and the process-wide perf-baseline flag.

#include "common/file_lock.h"
#include "common/result.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qf::app {

struct StartupOptions {
    std::optional<std::string> add_favorite; // may be the empty string
    bool primary_instance { true };
    bool autostart { false };
    // Folders to open in new tabs (absolute), from the command line (open_folders_from).
    std::vector<std::string> open_folders;
};

struct CommandLine {
    bool autostart { false };
    std::optional<std::string> add_favorite;
    bool perf_baseline_switch { false };
    // The other arguments that are no option (none begins with "-"), as given: folders to open, as the
    // desktop entry's "%F" or a person's `quenfold DIR` names them.
    std::vector<std::string> folders;
};

// Arguments include the program path first; switches are compared byte for byte.
CommandLine parse_command_line(std::vector<std::string> const& args);

// The folders to open for the named ones: an absolute name as it is, a relative one below `cwd` (without
// its "." and ".." steps), and for a file the folder that holds it.
std::vector<std::string> open_folders_from(
    std::vector<std::string> const& named, std::filesystem::path const& cwd);

// "1", or "true" in any ASCII letter case. Absent (nullptr), other or non-UTF-8 values: false.
bool perf_baseline_env_enabled(char const* value);

// The process-wide perf-baseline flag, stored once at start-up and read by perf_baseline_enabled.
void store_perf_baseline_mode(bool enabled);
bool perf_baseline_mode();

// Holds the single-instance lock for the life of the primary instance.
struct InstanceGuard {
    std::optional<FileLock> lock;
};

struct StartupState {
    StartupOptions options;
    bool perf_baseline { false };
    InstanceGuard guard;
    // Where the primary instance listens for later starts (instance_channel.h); set when this process
    // holds the single-instance lock.
    std::optional<std::filesystem::path> instance_socket;
};

// Steps 1 to 5 of start-up: parse, decide timing mode (printing the baseline line), take the
// single-instance lock. nullopt: another instance runs and this one has no reason to; it has asked that
// instance to bring its window to the front and to open the folders named here, and the caller exits 0.
// The lock file lives in the per-user runtime folder unless lock_path names one.
std::optional<StartupState> prepare_startup(std::vector<std::string> const& args, char const* perf_env,
    std::optional<std::filesystem::path> lock_path = {});

// The lock file that enforces one primary instance per user session.
Result<std::filesystem::path> single_instance_lock_path();

} // namespace qf::app
