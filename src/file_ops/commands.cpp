/*
 * Puts the file operations behind named commands: a handler reads its arguments, calls the
 * function that does the work and turns the outcome into JSON. Copy, move, delete and restore are
 * registered as async and pass through Runtime::run_here; the others are sync and call straight
 * through. A missing or mistyped argument leaves the handler through QF_TRY as a command error,
 * whereas a failed file operation is mostly a normal answer that describes the failure. Copy and
 * move share one worker, which for a call with a task id adds progress events and a cancel flag
 * that the cancel command finds by that id.
 */
#include "file_ops/commands.h"

#include "common/json_full.h"
#include "common/text.h"
#include "file_ops/archive.h"
#include "file_ops/delete.h"
#include "file_ops/entries.h"
#include "file_ops/freedesktop_trash.h"
#include "file_ops/paths.h"
#include "file_ops/progress.h"
#include "file_ops/result.h"
#include "file_ops/transfer.h"
#include "ipc/answers.h"
#include "ipc/command_table.h"
#include "ipc/runtime.h"
#include "platform/paths.h"
#include "platform/platform_adapter.h"
#include "platform/shell_clipboard.h"

#include <sys/stat.h>

namespace qf::file_ops {

namespace {

using ipc::Answer;
using ipc::Args;
using ipc::CallContext;

// A failed run still names the entries whose old entries went to the trash before it stopped (those of
// a merge), so that they can be brought back.
FileOpResult from_outcome(Result<TransferOutcome> const& outcome, RunContext const& run)
{
    if (!outcome) {
        auto failed = failure_result(outcome.error().message);
        // An error carries only its message, so the lists come from the run context, which the
        // engine filled while it worked.
        failed.replaced = run.replaced;
        failed.kept_replaced = run.kept_replaced;
        return failed;
    }
    // A cancelled run arrives as a value and not as an error, so it needs its own test before the
    // success form is built.
    if (outcome->cancelled) {
        auto cancelled = cancelled_result();
        cancelled.kept_replaced = run.kept_replaced;
        return cancelled;
    }
    auto result = success_result(outcome->paths);
    result.replaced = outcome->replaced;
    result.kept_replaced = outcome->kept_replaced;
    result.sources = outcome->sources;
    return result;
}

// Runs one copy or move in one of two ways. Without a task id the engine simply runs. With one,
// the order is: check for a refusal, sum the sizes, register the cancel flag, send the start
// event, run the engine, send the done event and unregister.
FileOpResult transfer_worker(platform::PathRules const& rules, platform::RecycleBinAdapter* trash,
    std::vector<std::string> const& sources, std::string const& dest, ConflictPolicy policy,
    std::optional<std::string> const& task_id, bool permanent_replace, bool move)
{
    auto engine = move ? move_entries : copy_entries;
    // An id of nothing but white space counts as no id.
    std::string id(task_id ? trim_unicode_space(*task_id) : std::string_view {});
    if (id.empty()) {
        RunContext run(rules, nullptr, {}, trash);
        run.permanent_replace = permanent_replace;
        return from_outcome(engine(sources, dest, policy, run), run);
    }
    // A refused replace has touched nothing: the user is asked, and no task has run.
    RunContext check(rules, nullptr, {}, trash);
    // The check has a context of its own, without emitter or cancel flag, because neither exists
    // yet. It needs the same permanent_replace as the run, or it would refuse what the user has
    // agreed to.
    check.permanent_replace = permanent_replace;
    if (auto refusal = find_unrecyclable_replace(sources, dest, policy, check, move))
        return failure_result(*refusal);
    // The emitter takes the total when it is made, so the sizes are summed first.
    auto total = sum_source_bytes(sources);
    auto token = register_task_cancel(id);
    ProgressEmitter emitter(id, total);
    emitter.emit_start();
    RunContext run(rules, &emitter, token.flag, trash);
    run.permanent_replace = permanent_replace;
    // Nothing may return between here and the unregistering: a failed run too must send its done
    // event after the start event, and its id must not stay registered.
    auto outcome = engine(sources, dest, policy, run);
    // A cancelled task ends as ok with the text "Cancelled", a completed one as ok with no text,
    // and only an error ends as not ok.
    if (!outcome)
        emitter.emit_done(false, outcome.error().message);
    else
        emitter.emit_done(true, outcome->cancelled ? std::optional<std::string>("Cancelled") : std::nullopt);
    unregister_task_cancel(token);
    return from_outcome(outcome, run);
}

Answer transfer_command(
    platform::PathRules const& rules, platform::RecycleBinAdapter* trash, Args const& args, bool move)
{
    // Everything is read before the worker starts, so a bad argument is a command error and no
    // file has been touched.
    auto sources = QF_TRY(args.string_list("sources"));
    auto dest = QF_TRY(args.required_string("destDir"));
    auto conflict = QF_TRY(args.optional_string("conflict"));
    auto task_id = QF_TRY(args.optional_string("taskId"));
    // A replace whose old entry the trash cannot take is refused unless the user agreed to lose it.
    auto permanent_replace = QF_TRY(args.optional_bool("permanentReplace")).value_or(false);
    char const* name = move ? "file_ops_move" : "file_ops_copy";
    // Two kinds of failure meet here. What the transfer itself runs into is already inside the
    // FileOpResult; an error of the outer Result means that the run gave no such answer, and it is
    // reported without a code.
    auto result = ipc::Runtime::instance().run_here(name, [&]() -> Result<FileOpResult> {
        return transfer_worker(
            rules, trash, sources, dest, parse_conflict_policy(conflict), task_id, permanent_replace, move);
    });
    if (!result)
        return write_file_op_result(failure_without_code(result.error().message));
    return write_file_op_result(*result);
}

// A worker answering a list of paths: success, failure by the code rule, or the worker-failed form.
template<class Fn> Answer paths_worker(char const* name, Fn fn)
{
    // The Result inside a Result keeps the two failures apart: the outer one belongs to run_here,
    // the inner one to `fn`. With a single layer an ordinary file error would take the outer
    // branch and lose its code.
    auto result = ipc::Runtime::instance().run_here(
        name, [&]() -> Result<Result<std::vector<std::string>>> { return fn(); });
    if (!result)
        return write_file_op_result(failure_without_code(result.error().message));
    if (!*result)
        return write_file_op_result(failure_result(result->error().message));
    return write_file_op_result(success_result(result->value()));
}

Json write_archive_result(ArchiveResult const& result)
{
    Json out = Json::object();
    out["ok"] = result.ok;
    out["message"] = result.message;
    out["outputPath"] = ipc::optional_json(result.output_path);
    return out;
}

// Seconds and nanoseconds become whole milliseconds, rounded down: 1700000000 s and 123456789 ns
// give 1700000000123. A time before 1970 gives 0, because the cast to unsigned would turn it into
// a huge number.
std::uint64_t modified_ms(struct stat const& st)
{
    auto seconds = static_cast<long long>(st.st_mtim.tv_sec);
    if (seconds < 0 || (seconds == 0 && st.st_mtim.tv_nsec == 0))
        return 0;
    return static_cast<std::uint64_t>(seconds) * 1000
        + static_cast<std::uint64_t>(st.st_mtim.tv_nsec / 1000000);
}

} // namespace

void register_commands(ipc::CommandTable& table, FileOpsHost host)
{
    // The handlers below capture these by reference and run after this function has returned, so
    // the rules and the services must outlive the table.
    auto const& rules = host.rules;
    auto const& services = host.services;
    // A transfer started without a task id registers no cancel flag, so it cannot be reached from
    // here.
    table.add_sync("file_ops_cancel", [](Args const& args, CallContext const&) -> Answer {
        auto id = QF_TRY(args.required_string("taskId"));
        return Json(cancel_task(id));
    });
    // The trash adapter is asked for on each call and not once at registration, here and in the
    // handlers below. It can be null.
    table.add_async("file_ops_copy", [&rules, &services](Args const& args, CallContext const&) -> Answer {
        return transfer_command(rules, services.recycle_bin_adapter(), args, false);
    });
    table.add_async("file_ops_move", [&rules, &services](Args const& args, CallContext const&) -> Answer {
        return transfer_command(rules, services.recycle_bin_adapter(), args, true);
    });

    table.add_sync("file_ops_name_exists", [](Args const& args, CallContext const&) -> Answer {
        auto dest = QF_TRY(args.required_string("destDir"));
        auto name = QF_TRY(args.required_string("name"));
        // A folder or name that fails its check is an error and not the answer false, so false
        // means that a valid name is free.
        auto dir = QF_TRY(require_existing_dir(dest));
        auto clean = QF_TRY(validate_file_name(name));
        return Json(exists_followed(join_path(dir, clean)));
    });
    table.add_sync("file_ops_name_conflict_info", [](Args const& args, CallContext const&) -> Answer {
        auto dest = QF_TRY(args.required_string("destDir"));
        auto name = QF_TRY(args.required_string("name"));
        auto source = QF_TRY(args.required_string("source"));
        auto dir = QF_TRY(require_existing_dir(dest));
        auto clean = QF_TRY(validate_file_name(name));
        auto candidate = join_path(dir, clean);
        Json out = Json::object();
        // The second test is for a link whose target is gone: following it finds nothing, yet the
        // name is taken.
        bool exists = exists_followed(candidate) || exists_unfollowed(candidate);
        out["exists"] = exists;
        // Both sides follow links, so a link to a folder counts as a folder. A link without a
        // target does not, which makes it a mismatch for a folder and none for a file. When
        // nothing exists the answer is false.
        out["typeMismatch"] = exists && (is_dir_followed(source) != is_dir_followed(candidate));
        return out;
    });
    table.add_sync("file_ops_fingerprints", [](Args const& args, CallContext const&) -> Answer {
        auto paths = QF_TRY(args.string_list("paths"));
        Json out = Json::array();
        // The answer has one element for each input path, in the same order, with null where the
        // path cannot be examined, so the caller can match them by position.
        for (auto const& raw : paths) {
            std::string path(platform::trim_path_text(raw));
            struct stat st;
            // A path with a NUL is turned away first, because c_str() would make stat look at the
            // shorter path before it. stat follows links, so size and time are those of the
            // target.
            if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0) {
                out.push_back(nullptr);
                continue;
            }
            Json item = Json::object();
            // The size stat gives for a folder is that of its own record and not of its contents,
            // so 0 is answered.
            item["size"] = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size);
            item["modifiedMs"] = modified_ms(st);
            out.push_back(std::move(item));
        }
        return out;
    });

    table.add_sync("file_ops_rename", [&rules, &services](Args const& args, CallContext const&) -> Answer {
        auto path = QF_TRY(args.required_string("path"));
        auto name = QF_TRY(args.required_string("newName"));
        auto replace = QF_TRY(args.optional_bool("replace"));
        auto permanent_replace = QF_TRY(args.optional_bool("permanentReplace")).value_or(false);
        // The result object describes success and failure alike, so no error branch is needed
        // here.
        return write_file_op_result(rename_entry(
            rules, path, name, replace.value_or(false), services.recycle_bin_adapter(), permanent_replace));
    });
    // Making a folder and making a file take the same arguments.
    using CreateEntry = FileOpResult (*)(platform::PathRules const&, std::string const&, std::string const&);
    for (auto [command, create] : { std::pair<char const*, CreateEntry> { "file_ops_create_dir", create_dir },
             std::pair<char const*, CreateEntry> { "file_ops_create_file", create_file } }) {
        // `create` is captured by value: the loop variables are gone by the time the command is
        // called, and a reference to them would dangle.
        table.add_sync(command, [&rules, create](Args const& args, CallContext const&) -> Answer {
            auto parent = QF_TRY(args.required_string("parent"));
            auto name = QF_TRY(args.required_string("name"));
            return write_file_op_result(create(rules, parent, name));
        });
    }
    table.add_sync(
        "file_ops_create_shortcuts", [&rules, &services](Args const& args, CallContext const&) -> Answer {
            auto sources = QF_TRY(args.string_list("sources"));
            auto dest = QF_TRY(args.required_string("destDir"));
            auto conflict = QF_TRY(args.optional_string("conflict"));
            // The adapter goes along because the conflict policy may ask for an existing entry to
            // be replaced.
            return write_file_op_result(create_shortcuts(
                rules, sources, dest, parse_conflict_policy(conflict), services.recycle_bin_adapter()));
        });
    table.add_sync("file_ops_new_templates", [&rules](Args const&, CallContext const&) -> Answer {
        Json out = Json::array();
        for (auto const& item : new_file_templates(rules)) {
            Json entry = Json::object();
            entry["extension"] = item.extension;
            entry["label"] = item.label;
            entry["defaultName"] = item.default_name;
            out.push_back(std::move(entry));
        }
        return out;
    });

    table.add_async("file_ops_delete", [&rules, &services](Args const& args, CallContext const&) -> Answer {
        auto paths = QF_TRY(args.string_list("paths"));
        // The lambda borrows `paths` from this handler, which works because run_here hands back
        // the finished result before the handler returns.
        return paths_worker("file_ops_delete",
            [&] { return delete_to_recycle_bin(rules, paths, services.recycle_bin_adapter()); });
    });
    table.add_async("file_ops_delete_permanent", [&rules](Args const& args, CallContext const&) -> Answer {
        auto paths = QF_TRY(args.string_list("paths"));
        // No adapter is passed, as nothing goes through the trash here, so a deleted entry cannot
        // be restored by file_ops_restore.
        return paths_worker("file_ops_delete_permanent", [&] { return delete_permanently(rules, paths); });
    });
    table.add_async("file_ops_restore", [&services](Args const& args, CallContext const&) -> Answer {
        auto paths = QF_TRY(args.string_list("paths"));
        // "keep": an item whose place is taken comes back under a copy name beside it; "replace" (the
        // undo of a replace): what holds its place now goes to the trash for it.
        auto conflict = QF_TRY(args.optional_string("conflict"));
        // At most one of the two flags is true. With no value, or any other word, both are false
        // and the plain restore runs without copy names.
        bool keep_both = conflict && *conflict == "keep";
        bool swap = conflict && *conflict == "replace";
        return paths_worker("file_ops_restore", [&] {
            auto* trash = services.recycle_bin_adapter();
            return swap ? restore_replacing(paths, trash) : restore_from_recycle_bin(paths, trash, keep_both);
        });
    });
    table.add_sync("file_ops_can_recycle", [&services](Args const& args, CallContext const&) -> Answer {
        auto paths = QF_TRY(args.string_list("paths"));
        // The answer is a list of the paths the trash cannot take and not a yes or no; an empty
        // list means that all of them can go there.
        return Json(paths_without_recycle_bin(paths, services.recycle_bin_adapter()));
    });
    table.add_sync("archive_compress_zip", [](Args const& args, CallContext const&) -> Answer {
        auto paths = QF_TRY(args.string_list("paths"));
        auto dest = QF_TRY(args.optional_string("destZip"));
        // A failure to pack comes back in the answer's "ok" and "message", not as a command error;
        // unpacking below does the same.
        return write_archive_result(compress_zip(paths, dest));
    });
    table.add_sync("archive_extract_zip", [](Args const& args, CallContext const&) -> Answer {
        auto zip = QF_TRY(args.required_string("zipPath"));
        auto dest = QF_TRY(args.optional_string("destDir"));
        return write_archive_result(extract_zip(zip, dest));
    });
    table.add_sync("file_ops_clipboard_set", [&services](Args const& args, CallContext const&) -> Answer {
        auto paths = QF_TRY(args.string_list("paths"));
        auto mode = QF_TRY(args.required_string("mode"));
        auto* adapter = services.shell_clipboard_adapter();
        // Without an adapter a write has to fail, or the caller would believe that the files are
        // on the clipboard. Reading and clearing below treat the same case as an empty clipboard.
        if (!adapter)
            return Error { "Shell clipboard is only available on Windows" };
        QF_TRY_VOID(adapter->write(paths, mode));
        return Json(nullptr);
    });
    table.add_sync("file_ops_clipboard_get", [&services](Args const&, CallContext const&) -> Answer {
        auto* adapter = services.shell_clipboard_adapter();
        // Stays as constructed when there is no adapter, so the answer has the same shape with no
        // paths in it.
        platform::ClipboardFiles files;
        if (adapter)
            files = QF_TRY(adapter->read());
        Json out = Json::object();
        out["paths"] = files.paths;
        out["mode"] = ipc::optional_json(files.mode);
        return out;
    });
    table.add_sync("file_ops_clipboard_clear", [&services](Args const&, CallContext const&) -> Answer {
        // With no adapter there is nothing to clear, and the command succeeds.
        if (auto* adapter = services.shell_clipboard_adapter())
            QF_TRY_VOID(adapter->clear());
        return Json(nullptr);
    });
    table.add_sync("file_ops_recycle_list", [&services](Args const&, CallContext const&) -> Answer {
        auto* adapter = services.recycle_bin_adapter();
        // An empty list would look like an empty trash, so a missing adapter is reported as an
        // error.
        if (!adapter)
            return Error { TRASH_UNAVAILABLE };
        auto items = QF_TRY(adapter->list());
        Json out = Json::array();
        for (auto const& item : items) {
            Json entry = Json::object();
            entry["name"] = item.name;
            entry["originalPath"] = item.original_path;
            entry["recyclePath"] = item.recycle_path;
            out.push_back(std::move(entry));
        }
        return out;
    });
}

} // namespace qf::file_ops
