#pragma once

// The optional timing log: with QFD_PERF present in the environment (any value), each line goes to stderr
// and is appended to the file named by QFD_PERF_LOG (read once per process). Failures are ignored.

#include <string>

namespace qf {

void perf_log(std::string line);

// Whether QFD_PERF is set right now; lets callers skip composing a line.
bool perf_log_enabled();

} // namespace qf
