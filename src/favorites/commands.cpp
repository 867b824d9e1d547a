/*
 * Connects the favorites and visit-statistics stores and the file-manager menu entry to the
 * command table. A store handler reads its arguments first, then resolves the configuration
 * folder, then calls the store, so a bad argument ends the command before a store is opened. A
 * failure at any of these steps leaves the handler early through QF_TRY and becomes its answer.
 * The JSON helpers fix the key names that callers see, in camel case, apart from the store's own
 * field names.
 */
#include "favorites/commands.h"

#include "common/app_paths.h"
#include "common/json_full.h"
#include "favorites/favorites_store.h"
#include "favorites/os_hook.h"
#include "favorites/store_io.h"
#include "favorites/visit_stats.h"
#include "ipc/command_table.h"

namespace qf::favorites {

namespace {

// Copies the items in stored order, which is insertion order, and wraps them in an object. An
// empty store gives an empty "favorites" array, not a missing key, because the list starts as an
// array.
Json favorites_json(FavoritesDocument const& document)
{
    Json list = Json::array();
    for (auto const& item : document.favorites)
        list.push_back(
            Json { { "path", item.path }, { "addedAt", item.added_at }, { "isDir", item.is_dir } });
    return Json { { "favorites", std::move(list) } };
}

// Shared by visits_json and the quick-access command, so an item has the same four keys in both
// answers.
Json visit_json(VisitItem const& item)
{
    return Json { { "path", item.path }, { "openCount", item.open_count },
        { "lastOpenedAt", item.last_opened_at }, { "isDir", item.is_dir } };
}

Json visits_json(VisitStatsDocument const& document)
{
    Json list = Json::array();
    for (auto const& item : document.visits)
        list.push_back(visit_json(item));
    return Json { { "visits", std::move(list) } };
}

Json status_json(ShellVerbStatus const& status)
{
    return Json { { "registered", status.registered }, { "note", status.note } };
}

} // namespace

// The visit handlers that match paths keep a reference to `paths`, so it has to stay alive as long
// as they can be called. The favorites handlers do without it, since their store compares paths by
// its own rules.
void register_commands(ipc::CommandTable& table, platform::PathRules const& paths)
{
    table.add_sync("favorites_get", [](ipc::Args const&, ipc::CallContext const&) -> ipc::Answer {
        auto config = QF_TRY(resolve_app_config_dir());
        return favorites_json(QF_TRY(get_favorites(config)));
    });
    table.add_sync("favorites_toggle", [](ipc::Args const& args, ipc::CallContext const&) -> ipc::Answer {
        auto path = QF_TRY(args.required_string("path"));
        auto is_dir = QF_TRY(args.required_bool("isDir"));
        auto config = QF_TRY(resolve_app_config_dir());
        auto outcome = QF_TRY(toggle_favorite(config, path, is_dir));
        // The answer carries the whole list after the change. "path" is the normalized text, which
        // can differ from the argument, for example by trimmed blanks.
        Json out = Json::object();
        out["document"] = favorites_json(outcome.document);
        out["added"] = outcome.added;
        out["path"] = outcome.path;
        return out;
    });
    table.add_sync("favorites_contains", [](ipc::Args const& args, ipc::CallContext const&) -> ipc::Answer {
        auto path = QF_TRY(args.required_string("path"));
        auto config = QF_TRY(resolve_app_config_dir());
        return Json(QF_TRY(contains_favorite(config, path)));
    });
    // No QF_TRY here: reading the status cannot fail, and a data folder that cannot be resolved
    // shows up as not registered.
    table.add_sync("favorites_os_hook_status", [](ipc::Args const&, ipc::CallContext const&) -> ipc::Answer {
        return status_json(favorites_shell_verb_status());
    });
    table.add_sync(
        "favorites_os_hook_set_enabled", [](ipc::Args const& args, ipc::CallContext const&) -> ipc::Answer {
            auto enabled = QF_TRY(args.required_bool("enabled"));
            // The answer is the status read back from the files after the change, not an echo of
            // the argument.
            return status_json(QF_TRY(set_favorites_shell_verb(enabled)));
        });

    table.add_sync("visit_stats_get", [](ipc::Args const&, ipc::CallContext const&) -> ipc::Answer {
        auto config = QF_TRY(resolve_app_config_dir());
        return visits_json(QF_TRY(get_visit_stats(config)));
    });
    table.add_sync(
        "visit_stats_record", [&paths](ipc::Args const& args, ipc::CallContext const&) -> ipc::Answer {
            auto path = QF_TRY(args.required_string("path"));
            auto is_dir = QF_TRY(args.required_bool("isDir"));
            auto config = QF_TRY(resolve_app_config_dir());
            // The time is passed in, so the store operation works with the moment the handler
            // supplies.
            auto outcome = QF_TRY(record_visit(paths, config, path, is_dir, detail::now_ms()));
            Json out = Json::object();
            out["document"] = visits_json(outcome.document);
            out["path"] = outcome.path;
            out["openCount"] = outcome.open_count;
            return out;
        });
    table.add_sync(
        "visit_stats_remove", [&paths](ipc::Args const& args, ipc::CallContext const&) -> ipc::Answer {
            auto path = QF_TRY(args.required_string("path"));
            auto config = QF_TRY(resolve_app_config_dir());
            return visits_json(QF_TRY(remove_visit(paths, config, path)));
        });
    table.add_sync("visit_stats_clear", [](ipc::Args const&, ipc::CallContext const&) -> ipc::Answer {
        auto config = QF_TRY(resolve_app_config_dir());
        return visits_json(QF_TRY(clear_visit_stats(config)));
    });
    // Answers with a bare array, unlike visit_stats_get, which wraps its list in an object under
    // "visits".
    table.add_sync("visit_stats_quick_access", [](ipc::Args const&, ipc::CallContext const&) -> ipc::Answer {
        auto config = QF_TRY(resolve_app_config_dir());
        Json list = Json::array();
        for (auto const& item : QF_TRY(quick_access(config, detail::now_ms())))
            list.push_back(visit_json(item));
        return list;
    });
}

} // namespace qf::favorites
