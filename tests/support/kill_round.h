#pragma once

// Kill rounds: a headless run of one command, killed with SIGKILL at the moment a condition of the test
// first holds (a file count, a name appearing), to see what a kill in the middle of a write leaves.

#include "common/json_full.h"
#include "common/result.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qf::test {

// One `qfd-ipc NAME ARGS` run to its end: the answer, or the error text.
Result<Json> run_headless(std::string const& name, Json const& args = Json::object());

enum class KillOutcome { Killed, Finished };

// Starts `qfd-ipc NAME ARGS` and polls moment() until it holds (then kills and reaps the process) or the
// process ends by itself. The cap bounds a run that neither ends nor reaches the moment (it is killed).
KillOutcome run_and_kill_when(std::string const& name, Json const& args, std::function<bool()> const& moment,
    std::chrono::seconds cap = std::chrono::seconds(120));

// Regular files below folder, not following links (a missing folder has none).
size_t count_files(std::filesystem::path const& folder);

// Names in folder that begin with "." (working names, among others).
std::vector<std::string> dot_names(std::filesystem::path const& folder);

} // namespace qf::test
