/*
 * Fills the command table with the navigator's commands, each a lambda that reads its arguments,
 * calls one navigator function and turns the outcome into an Answer. Three path commands are
 * registered with add_sync and call their function directly; the others go through add_async and
 * hand their work to run_here under the command's own name. Arguments are read before any work
 * starts, and QF_TRY ends the handler at the first one that fails.
 */
#include "navigator/commands.h"

#include "common/json_full.h"
#include "ipc/answer_text.h"
#include "ipc/answers.h"
#include "ipc/command_table.h"
#include "ipc/runtime.h"
#include "navigator/drill.h"
#include "navigator/list.h"
#include "navigator/places.h"
#include "navigator/search.h"
#include "navigator/stat.h"
#include "navigator/volumes.h"

namespace qf::navigator {

namespace {

using ipc::Answer;
using ipc::Args;
using ipc::CallContext;

template<class F> auto run_here(std::string_view command, F&& fn)
{
    // The handlers pass lambdas that hold their locals by reference, so the work has to be over
    // before the handler returns.
    return ipc::Runtime::instance().run_here(command, std::forward<F>(fn));
}

} // namespace

// Each handler that needs the host captures its own copy: the handlers stay in the table after
// this call returns, when a reference to the parameter would dangle.
void register_commands(ipc::CommandTable& table, NavigatorHost host)
{
    table.add_sync("navigator_default_path", [host](Args const&, CallContext const&) -> Answer {
        return ipc::answer_of(
            resolve_default_browse_path(host), [](std::string path) { return Json(std::move(path)); });
    });
    table.add_sync("navigator_parent", [host](Args const& args, CallContext const&) -> Answer {
        auto path = QF_TRY(args.required_string("path"));
        // A path without a parent is a successful result too: optional_json gets the empty
        // optional and makes the answer from it.
        return ipc::answer_of(navigator_parent(host, path),
            [](std::optional<std::string> parent) { return ipc::optional_json(parent); });
    });
    table.add_sync("navigator_expand_path", [](Args const& args, CallContext const&) -> Answer {
        auto path = QF_TRY(args.required_string("path"));
        // expand_path needs no host and its result goes straight into Json, so a bad "path"
        // argument is the one error handled here.
        return Json(expand_path(path));
    });

    table.add_async("navigator_list", [host](Args const& args, CallContext const&) -> Answer {
        auto path = QF_TRY(args.required_string("path"));
        // The default applies only when the flag is absent; an error from optional_bool leaves
        // through QF_TRY before value_or is reached.
        auto show_hidden = QF_TRY(args.optional_bool("showHidden")).value_or(false);
        auto result
            = run_here("navigator_list", [&] { return list_directory_worker(host, path, show_hidden); });
        // The listing is moved into nav_list_text and its text is answered as already serialized,
        // so no Json value is built here for a folder's many rows.
        return ipc::answer_of(std::move(result),
            [](NavListResult listing) { return ipc::serialized_answer(nav_list_text(std::move(listing))); });
    });
    table.add_async("navigator_search", [host](Args const& args, CallContext const&) -> Answer {
        auto path = QF_TRY(args.required_string("path"));
        auto query = QF_TRY(args.required_string("query"));
        auto show_hidden = QF_TRY(args.optional_bool("showHidden")).value_or(false);
        auto result
            = run_here("navigator_search", [&] { return search_walk(host, path, query, show_hidden); });
        return ipc::answer_of(std::move(result), nav_search_json);
    });
    table.add_async("navigator_drill_list", [host](Args const& args, CallContext const&) -> Answer {
        auto path = QF_TRY(args.required_string("path"));
        auto depth = QF_TRY(args.required_u32("depth"));
        auto show_hidden = QF_TRY(args.optional_bool("showHidden")).value_or(false);
        // No default is filled in: the optional goes on to drill_list_worker, which can tell a
        // missing limit from a given one.
        auto limit = QF_TRY(args.optional_u64("limit"));
        auto result = run_here(
            "navigator_drill_list", [&] { return drill_list_worker(host, path, depth, show_hidden, limit); });
        // The converter needs host.rules to write the rows, hence its own capture of the host.
        return ipc::answer_of(std::move(result), [host](DrillListResult drill) {
            return ipc::serialized_answer(drill_list_text(host.rules, std::move(drill)));
        });
    });
    table.add_async("navigator_stat", [host](Args const& args, CallContext const&) -> Answer {
        auto path = QF_TRY(args.required_string("path"));
        auto result = run_here("navigator_stat", [&] { return stat_worker(host, path); });
        return ipc::answer_of(std::move(result), nav_stat_json);
    });
    table.add_async("navigator_get_attributes", [host](Args const& args, CallContext const&) -> Answer {
        auto path = QF_TRY(args.required_string("path"));
        auto result = run_here("navigator_get_attributes", [&] { return read_attributes(host, path); });
        return ipc::answer_of(std::move(result), nav_attributes_json);
    });
    table.add_async("navigator_set_attributes", [host](Args const& args, CallContext const&) -> Answer {
        auto path = QF_TRY(args.required_string("path"));
        // Both flags are required, so a caller that wants to change one must send the other as
        // well.
        auto readonly = QF_TRY(args.required_bool("readonly"));
        auto hidden = QF_TRY(args.required_bool("hidden"));
        auto result = run_here(
            "navigator_set_attributes", [&] { return set_attributes_worker(host, path, readonly, hidden); });
        // Answers in the same form as navigator_get_attributes, through the same converter.
        return ipc::answer_of(std::move(result), nav_attributes_json);
    });
    table.add_async("navigator_user_folders", [host](Args const&, CallContext const&) -> Answer {
        auto result = run_here("navigator_user_folders", [&] { return resolve_user_folders(host); });
        return ipc::answer_of(std::move(result), user_folders_json);
    });
    table.add_async("navigator_shell_places", [host](Args const&, CallContext const&) -> Answer {
        // The worker's result is returned as the Answer itself, with no converter; the three
        // commands below do the same but pass on only host.files.
        return run_here("navigator_shell_places", [&] { return shell_places_worker(host); });
    });
    table.add_async("navigator_list_drives", [host](Args const&, CallContext const&) -> Answer {
        return run_here("navigator_list_drives", [&] { return list_drives_worker(host.files); });
    });
    table.add_async("navigator_network_shares", [host](Args const&, CallContext const&) -> Answer {
        return run_here("navigator_network_shares", [&] { return network_shares_worker(host.files); });
    });
    table.add_async("navigator_disk_space", [host](Args const& args, CallContext const&) -> Answer {
        auto path = QF_TRY(args.required_string("path"));
        return run_here("navigator_disk_space", [&] { return disk_space_worker(host.files, path); });
    });
}

} // namespace qf::navigator
