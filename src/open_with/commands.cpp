/*
 * Connects the command table to the functions that open paths, torrents, terminals and tools. A
 * handler reads its arguments first, and QF_TRY ends it there on a bad one; then it calls the
 * function and writes the result as JSON. Opening a path, a torrent address or torrent data is
 * registered as async and goes through blocking_open, while the other commands are registered as
 * sync. An operation that fails is reported in the fields of an ordinary answer, unlike a bad
 * argument, which becomes the command's error.
 */
#include "open_with/commands.h"

#include "common/json_full.h"
#include "ipc/answers.h"
#include "ipc/command_table.h"
#include "ipc/runtime.h"
#include "open_with/context_menu.h"
#include "open_with/open_tools.h"
#include "open_with/opener.h"
#include "open_with/presenters.h"
#include "open_with/terminals.h"
#include "open_with/torrents.h"

#include <cstdint>

namespace qf::open_with {

namespace {

// An OpenResult from the async runtime's workers; a failed worker is reported inside the result.
template<class F> Json blocking_open(char const* command, F&& work)
{
    // The stated return type wraps the plain OpenResult in a Result, which leaves room for an
    // error of the run itself. The work refers to locals of the calling handler, so it has to be
    // over before that handler returns.
    auto result = ipc::Runtime::instance().run_here(command, [&]() -> Result<OpenResult> { return work(); });
    if (!result)
        return write_open_result(OpenResult::failed(result.error().message));
    return write_open_result(*result);
}

// The function hands itself to optional_json for the children, so submenus take the same form at
// every depth. The order of the items is kept.
Json menu_items_json(std::vector<ContextMenuItem> const& items)
{
    Json list = Json::array();
    for (auto const& item : items) {
        Json out = Json::object();
        out["id"] = item.id;
        out["name"] = item.name;
        out["verb"] = ipc::optional_json(item.verb);
        out["children"] = ipc::optional_json(item.children, menu_items_json);
        list.push_back(std::move(out));
    }
    return list;
}

// The value is read as 64 bits and checked before the cast, which would otherwise change it
// silently: 2147483647 passes and 2147483648 is refused. Negative values pass, since a screen
// point may lie left of or above the origin.
Result<std::int32_t> i32_argument(ipc::Args const& args, char const* key)
{
    auto value = QF_TRY(args.required_i64(key));
    if (value < INT32_MIN || value > INT32_MAX)
        return args.fail(key, "invalid value: integer `" + std::to_string(value) + "`, expected i32");
    return static_cast<std::int32_t>(value);
}

// Both optional fields are assigned on success and failure alike, so the answer has the same three
// keys in either case.
Json terminal_json(TerminalLaunchResult const& result)
{
    Json out = Json::object();
    out["success"] = result.success;
    out["error"] = ipc::optional_json(result.error);
    out["launcher"] = ipc::optional_json(result.launcher);
    return out;
}

} // namespace

// The command names and argument keys written here are what callers must spell exactly. Handlers
// copy the host, but the copy holds the same references, so it does not extend the life of what
// they refer to.
void register_commands(ipc::CommandTable& table, OpenWithHost host)
{
    table.add_async(
        "open_path_default", [host](ipc::Args const& args, ipc::CallContext const&) -> ipc::Answer {
            auto path = QF_TRY(args.required_string("path"));
            return blocking_open("open_path_default", [&] { return open_path_default(host.apps, path); });
        });
    table.add_async(
        "open_torrent_target", [host](ipc::Args const& args, ipc::CallContext const&) -> ipc::Answer {
            auto url = QF_TRY(args.required_string("url"));
            // The title may be left out; it is then passed on as an empty optional, not as an
            // empty string.
            auto title = QF_TRY(args.optional_string("title"));
            return blocking_open(
                "open_torrent_target", [&] { return open_torrent_target(host.http, url, title); });
        });
    // The content arrives in the call itself, so this handler needs no HTTP client and captures
    // nothing from the host.
    table.add_async("open_torrent_data", [](ipc::Args const& args, ipc::CallContext const&) -> ipc::Answer {
        auto name = QF_TRY(args.optional_string("name"));
        auto data = QF_TRY(args.required_string("data"));
        return blocking_open("open_torrent_data", [&] { return open_torrent_data(name, data); });
    });
    table.add_sync("open_native_open_with_dialog",
        [host](ipc::Args const& args, ipc::CallContext const&) -> ipc::Answer {
            auto path = QF_TRY(args.required_string("path"));
            // The dialog is asked for on each call, not once at registration, so the presenters'
            // answer at that moment counts.
            return write_open_result(open_native_open_with_dialog(path, host.presenters.dialog()));
        });
    table.add_sync("open_recycle_bin_system", [](ipc::Args const&, ipc::CallContext const&) -> ipc::Answer {
        return write_open_result(open_recycle_bin_system());
    });

    table.add_sync(
        "shell_show_context_menu", [host](ipc::Args const& args, ipc::CallContext const&) -> ipc::Answer {
            auto path = QF_TRY(args.required_string("path"));
            auto x = QF_TRY(i32_argument(args, "x"));
            auto y = QF_TRY(i32_argument(args, "y"));
            auto shown = shell_show_context_menu(host.apps, host.presenters.menu(), path, x, y);
            Json out = Json::object();
            // A dismissed menu answers success and cancelled both true, so a caller that reads
            // only success cannot tell it from a started application.
            out["success"] = shown.success;
            out["cancelled"] = shown.cancelled;
            out["error"] = ipc::optional_json(shown.error);
            return out;
        });
    table.add_sync(
        "shell_get_context_menu", [host](ipc::Args const& args, ipc::CallContext const&) -> ipc::Answer {
            auto path = QF_TRY(args.required_string("path"));
            // The ids in this list are counted anew for each menu. The invoke command builds its
            // own menu, so an id stays good only while the path's applications and their order
            // stay the same.
            auto listed = shell_get_context_menu(host.apps, path);
            Json out = Json::object();
            out["success"] = listed.success;
            out["items"] = menu_items_json(listed.items);
            out["error"] = ipc::optional_json(listed.error);
            return out;
        });
    table.add_sync("shell_invoke_context_menu_item",
        [host](ipc::Args const& args, ipc::CallContext const&) -> ipc::Answer {
            auto path = QF_TRY(args.required_string("path"));
            // The id is required even when the item is chosen by verb; 0 then skips the lookup by
            // id.
            auto id = QF_TRY(args.required_u32("commandId"));
            auto verb = QF_TRY(args.optional_string("commandVerb"));
            auto invoked = shell_invoke_context_menu_item(host.apps, path, id, verb);
            Json out = Json::object();
            out["success"] = invoked.success;
            out["error"] = ipc::optional_json(invoked.error);
            return out;
        });

    table.add_sync("terminal_list_apps", [host](ipc::Args const&, ipc::CallContext const&) -> ipc::Answer {
        Json list = Json::array();
        for (auto const& app : terminal_list_apps(host.programs))
            list.push_back(Json { { "id", app.id }, { "name", app.name }, { "available", app.available },
                { "supportsElevation", app.supports_elevation } });
        return list;
    });
    table.add_sync("open_in_terminal", [host](ipc::Args const& args, ipc::CallContext const&) -> ipc::Answer {
        auto path = QF_TRY(args.required_string("path"));
        auto id = QF_TRY(args.optional_string("terminalId"));
        // Only an absent flag becomes false; an error from reading it ends the handler before the
        // default applies.
        auto elevated = QF_TRY(args.optional_bool("elevated")).value_or(false);
        return terminal_json(open_in_terminal(host.programs, path, id, elevated));
    });

    table.add_sync("ide_list_apps", [host](ipc::Args const&, ipc::CallContext const&) -> ipc::Answer {
        Json list = Json::array();
        // Disabled and unresolved tools are listed too, so the receiver has to look at the enabled
        // and available fields.
        for (auto const& entry : ide_list_apps(host.programs, host.settings))
            list.push_back(open_tool_entry_json(entry));
        return list;
    });
    table.add_sync("ide_open_path", [host](ipc::Args const& args, ipc::CallContext const&) -> ipc::Answer {
        auto id = QF_TRY(args.required_string("ideId"));
        auto path = QF_TRY(args.required_string("path"));
        // Both strings go on as received. The function trims them and answers an unknown or
        // disabled tool with a failed result, not a command error.
        return write_open_result(ide_open_path(host.programs, host.settings, id, path));
    });
}

} // namespace qf::open_with
