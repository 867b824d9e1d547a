/*
 * Turns a file or folder path into a working folder and starts a terminal there. The path is
 * checked first, the detected terminals are then narrowed to candidates, and these are tried in
 * detection order until one launches or the user cancels. The result carries either an error text
 * or the id of the terminal that started.
 */
#include "open_with/terminals.h"

#include "common/text.h"
#include "open_with/path_checks.h"
#include "platform/platform_adapter.h"

#include <filesystem>
#include <sys/stat.h>

namespace qf::open_with {

namespace {

TerminalLaunchResult failure(std::string message) { return { false, std::move(message), std::nullopt }; }

} // namespace

std::vector<platform::TerminalApp> terminal_list_apps(platform::Programs const& programs)
{
    return platform::list_terminal_apps(programs);
}

TerminalLaunchResult open_in_terminal(platform::Programs const& programs, std::string const& path,
    std::optional<std::string> const& terminal_id, bool elevated)
{
    std::string trimmed(trim_unicode_space(path));
    if (trimmed.empty())
        return failure("Path is empty");
    struct stat st { };
    if (!stat_follow(trimmed, st))
        return failure("Path not found: " + trimmed);
    std::string folder = trimmed;
    if (!S_ISDIR(st.st_mode)) {
        // A file opens the terminal beside it: "/tmp/a.txt" gives "/tmp". A bare "a.txt" has an
        // empty parent and is refused.
        auto parent = std::filesystem::path(trimmed).parent_path().string();
        struct stat pst { };
        if (parent.empty() || !stat_follow(parent, pst))
            return failure("No parent directory for: " + trimmed);
        folder = parent;
    }

    // A missing or blank id means any terminal; the error branches below rely on that.
    std::string wanted = terminal_id ? std::string(trim_unicode_space(*terminal_id)) : std::string {};
    std::vector<platform::DetectedApp> candidates;
    for (auto& app : programs.detect_terminals()) {
        if (!app.path)
            continue;
        if (wanted.empty() || app.id == wanted) {
            candidates.push_back(std::move(app));
            if (!wanted.empty())
                break;
        }
    }
    std::optional<std::string> last_error;
    for (auto const& app : candidates) {
        auto launched = programs.open_terminal_at(app, folder, elevated);
        if (launched) {
            // Cancelling comes back as a launch value, not an error, so it needs its own test; no
            // further terminal is tried.
            if (*launched == platform::TerminalLaunch::Cancelled)
                return failure("已取消管理员授权");
            return { true, std::nullopt, app.id };
        }
        if (!wanted.empty())
            return failure(launched.error().message);
        last_error = launched.error().message;
    }
    // A named terminal that failed has already returned in the loop, so here the name matched no
    // detected terminal with a path.
    if (!wanted.empty())
        return failure("Terminal not available: " + wanted);
    if (last_error)
        return failure(*last_error);
    return failure("Could not launch any terminal for " + folder);
}

} // namespace qf::open_with
