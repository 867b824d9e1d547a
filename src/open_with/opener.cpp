#include "open_with/opener.h"

#include "common/json_full.h"
#include "common/process.h"
#include "common/text.h"
#include "ipc/answers.h"
#include "open_with/context_menu.h"
#include "open_with/path_checks.h"
#include "platform/platform_adapter.h"

#include <filesystem>
#include <mutex>
#include <sys/stat.h>

namespace qf::open_with {

namespace {

// The command with its program found on PATH, or none when it is not installed.
std::optional<process::SpawnOptions> find_opener(std::vector<std::string> const& command)
{
    auto program = process::find_program(command.front());
    if (!program)
        return std::nullopt;
    process::SpawnOptions options;
    options.argv = command;
    options.argv.front() = program->string();
    return options;
}

// Runs an opener and waits for it up to `timeout`, keeping what it says on its error output.
Result<process::Output> run_opener(process::SpawnOptions options, std::chrono::seconds timeout)
{
    options.err = process::Stdio::Pipe;
    process::RunOptions run;
    run.timeout = timeout;
    return process::run(std::move(options), run);
}

// The error of the last attempt, or nothing once a program started.
std::optional<std::string> start_first(std::vector<std::vector<std::string>> const& commands)
{
    std::string reason = "no opener program (gio, xdg-open) is installed";
    for (auto const& command : commands) {
        for (auto const& arg : command) {
            if (arg.find('\0') != std::string::npos)
                return std::string("the path contains a NUL byte");
        }
        auto options = find_opener(command);
        if (!options)
            continue;
        if (command.front() == "gio") {
            // gio hands the item to its application and ends, saying by its exit status whether it found
            // one that started: waited for, so a failure is reported rather than lost.
            auto finished = run_opener(*options, std::chrono::seconds(60));
            if (!finished) {
                reason = finished.error().message;
                continue;
            }
            if (finished->status.success() || finished->timed_out)
                return std::nullopt;
            auto said = std::string(trim_unicode_space(finished->err));
            return said.empty() ? "gio ended with status " + std::to_string(finished->status.code) : said;
        }
        // xdg-open may run the application itself until it ends, so it is only started.
        auto started = process::spawn_detached(*options);
        if (started)
            return std::nullopt;
        reason = started.error().message;
    }
    return reason;
}

// For a local path that does not start like an option, or a link: handed over as the one argument.
std::vector<std::vector<std::string>> openers(std::string const& target)
{
    return { { "gio", "open", target }, { "xdg-open", target } };
}

// A relative path that begins with "-" would read as an option.
std::string safe_local(std::string const& path)
{
    return !path.empty() && path.front() == '-' ? "./" + path : path;
}

} // namespace

Json write_open_result(OpenResult const& result)
{
    Json out = Json::object();
    out["success"] = result.success;
    out["error"] = ipc::optional_json(result.error);
    return out;
}

OpenResult open_directory_in_explorer(std::string const& folder)
{
    if (auto failed = start_first(openers(safe_local(folder))))
        return OpenResult::failed("Failed to open folder: " + *failed);
    return OpenResult::ok();
}

OpenResult shell_open_file(std::string const& target)
{
    if (auto failed = start_first(openers(target)))
        return OpenResult::failed("Failed to open path: " + *failed);
    return OpenResult::ok();
}

namespace {

// A path to open: blank and missing paths fail, a folder opens in the file manager, and a file is handed
// (trimmed) to `open_file`.
template<class OpenFile> OpenResult open_existing(std::string const& path, OpenFile open_file)
{
    std::string trimmed(trim_unicode_space(path));
    if (trimmed.empty())
        return OpenResult::failed("Path is empty");
    struct stat st { };
    if (!stat_follow(trimmed, st))
        return OpenResult::failed("Path not found: " + trimmed);
    if (S_ISDIR(st.st_mode))
        return open_directory_in_explorer(trimmed);
    return open_file(trimmed);
}

} // namespace

OpenResult open_with_default_handler(std::string const& path)
{
    return open_existing(path, [](std::string const& file) { return shell_open_file(safe_local(file)); });
}

OpenResult open_path_default(platform::DesktopApps const& apps, std::string const& path)
{
    // The opener programs are started and left to run, so they cannot say when nothing takes the file or
    // when its application fails to start. A type without any application is answered here, and the
    // desktop's default application for the type is started directly, so a failure to start it is
    // reported instead of opening nothing in silence.
    std::string trimmed(trim_unicode_space(path));
    struct stat st { };
    if (!trimmed.empty() && stat_follow(trimmed, st) && !S_ISDIR(st.st_mode)) {
        if (auto choices = apps.app_choices_for_path(trimmed)) {
            if (choices->empty())
                return OpenResult::failed(
                    "Failed to open path: no application is registered for this type of file");
            if (choices->front().is_default) {
                if (auto launched = apps.launch_app_on_path(choices->front().app_id, trimmed); !launched)
                    return OpenResult::failed("Failed to open path: " + launched.error().message);
                return OpenResult::ok();
            }
        }
    }
    return open_with_default_handler(path);
}

OpenResult reveal_in_file_manager(platform::DesktopApps const& apps, std::vector<std::string> const& paths)
{
    if (paths.empty() || paths.front().empty())
        return OpenResult::failed("Path is empty");
    std::vector<std::string> uris;
    for (auto const& path : paths) {
        struct stat st { };
        if (path.find('\0') != std::string::npos || !stat_follow(path, st))
            return OpenResult::failed("Path not found: " + path);
        std::error_code ec;
        auto absolute = std::filesystem::absolute(path, ec);
        uris.push_back(file_uri(ec ? path : absolute.string()));
    }
    if (apps.show_items_in_file_manager(uris))
        return OpenResult::ok();
    std::error_code ec;
    auto parent = std::filesystem::absolute(paths.front(), ec).parent_path();
    return open_directory_in_explorer(ec || parent.empty() ? std::string("/") : parent.string());
}

OpenResult open_recycle_bin_system()
{
    // Both openers hand the location to its handler and end, and say by their exit status when the
    // desktop has none (no trash location, no file manager): waited for, so that is reported.
    std::string reason = "no opener program (gio, xdg-open) is installed";
    for (auto const& command : std::vector<std::vector<std::string>> {
             { "gio", "open", "trash:///" }, { "xdg-open", "trash:///" } }) {
        auto options = find_opener(command);
        if (!options)
            continue;
        auto finished = run_opener(*options, std::chrono::seconds(30));
        if (!finished) {
            reason = finished.error().message;
            continue;
        }
        if (finished->status.success())
            return OpenResult::ok();
        auto said = std::string(trim_unicode_space(finished->err));
        if (finished->timed_out)
            reason = command.front() + " did not finish";
        else if (!said.empty())
            reason = said;
        else
            reason = command.front() + " ended with status " + std::to_string(finished->status.code);
    }
    return OpenResult::failed("Failed to open Recycle Bin: " + reason);
}

OpenResult open_native_open_with_dialog(std::string const& path, OpenWithDialogPresenter const& presenter)
{
    return open_existing(path, [&presenter](std::string const& file) {
        if (!presenter)
            return OpenResult::failed("Failed to open Open With dialog: no window to show it on");
        if (auto failed = presenter(file))
            return OpenResult::failed("Failed to open Open With dialog: " + *failed);
        return OpenResult::ok();
    });
}
} // namespace qf::open_with
