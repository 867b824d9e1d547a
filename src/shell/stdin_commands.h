#pragma once

// A hook of the test build only (compiled in with QF_TEST_OVERRIDES): with QFD_COMMANDS_FROM_STDIN=1 the
// desktop program also reads {"cmd":NAME,"args":{...},"id":…} lines from its standard input and answers
// each with one {"id":…,"ok":…} or {"id":…,"err":"…"} line on its standard output, as if the page had sent
// the command; tests drive the real window with it. A line {"pageScript":TEXT,"id":…} runs the script in
// the window's page instead (answered {"id":…,"ok":null} once it has been handed to the page), so that a
// test can press the page's own buttons. A shipped program has neither: it never reads its input.

namespace qf::shell {

// Main thread; does nothing unless the build has the test overrides and the variable is "1".
void start_stdin_commands();

} // namespace qf::shell
