/*
 * Connects the folder view store and the system view reader to the command table. Each handler
 * checks its arguments first, then the store commands resolve the configuration folder, call one
 * store function and turn its result into the answer. A failed step wrapped in the QF_TRY macros
 * ends the handler with that error. Nothing is cached between calls, so every store command works
 * on the file as it stands at that moment.
 */
#include "folder_view/commands.h"

#include "common/app_paths.h"
#include "common/json_full.h"
#include "common/strict_json.h"
#include "folder_view/folder_view_store.h"
#include "folder_view/system_view.h"
#include "ipc/answers.h"
#include "ipc/command_table.h"

namespace qf::folder_view {

namespace {

// The `view` argument through the same typed reading as the store file.
Result<FolderView> parse_view_argument(Json const& value)
{
    auto node = QF_TRY(read_json_tree(dump_compact(value)));
    // Positions are left out because they would count within the text dumped above, which the
    // caller never saw.
    return folder_view_from_node(node, IncludePositions::No);
}

Json optional_text(std::optional<std::string> const& text) { return ipc::optional_json(text); }

Json probe_json(FolderViewProbe const& probe)
{
    Json ini = Json::object();
    ini["exists"] = probe.desktop_ini.exists;
    ini["folderType"] = optional_text(probe.desktop_ini.folder_type);
    ini["mode"] = optional_text(probe.desktop_ini.mode);
    ini["vid"] = optional_text(probe.desktop_ini.vid);
    ini["iconSize"] = optional_text(probe.desktop_ini.icon_size);
    ini["sort"] = optional_text(probe.desktop_ini.sort);
    Json out = Json::object();
    out["platform"] = probe.platform;
    out["decodersReady"] = probe.decoders_ready;
    out["desktopIni"] = std::move(ini);
    out["dsStore"] = nullptr;
    out["notes"] = probe.notes;
    return out;
}

Json optional_view_json(std::optional<FolderView> const& view)
{
    return ipc::optional_json(view, folder_view_to_json);
}

} // namespace

void register_commands(ipc::CommandTable& table, platform::PathRules const& paths)
{
    table.add_sync(
        "folder_view_save", [&paths](ipc::Args const& args, ipc::CallContext const&) -> ipc::Answer {
            auto path = QF_TRY(args.required_string("path"));
            auto view = QF_TRY(args.required_record("view", parse_view_argument));
            auto config = QF_TRY(resolve_app_config_dir());
            // The view replaces the folder's whole record, and a null answer means that it was
            // written.
            QF_TRY_VOID(save_folder_view(paths, config, path, std::move(view)));
            return Json(nullptr);
        });
    table.add_sync(
        "folder_view_load", [&paths](ipc::Args const& args, ipc::CallContext const&) -> ipc::Answer {
            auto path = QF_TRY(args.required_string("path"));
            auto config = QF_TRY(resolve_app_config_dir());
            // Load has no error of its own: a missing, damaged or unreadable store answers like a
            // folder without a record.
            return optional_view_json(load_folder_view(paths, config, path));
        });
    table.add_sync(
        "folder_view_clear", [&paths](ipc::Args const& args, ipc::CallContext const&) -> ipc::Answer {
            auto path = QF_TRY(args.optional_string("path"));
            auto config = QF_TRY(resolve_app_config_dir());
            // Without a path the whole store goes and the answer is 0. With one, only that
            // folder's record goes and the answer is the number of records left.
            return Json(QF_TRY(clear_folder_views(paths, config, path)));
        });
    table.add_sync("folder_view_count", [](ipc::Args const&, ipc::CallContext const&) -> ipc::Answer {
        auto config = QF_TRY(resolve_app_config_dir());
        return Json(count_folder_views(config));
    });
    table.add_sync(
        "folder_view_read_system", [](ipc::Args const& args, ipc::CallContext const&) -> ipc::Answer {
            auto path = QF_TRY(args.required_string("path"));
            // The system reader takes only the path, so this command and the probe work even when
            // the configuration folder cannot be resolved.
            return optional_view_json(read_system_folder_view(path));
        });
    table.add_sync(
        "folder_view_probe_system", [](ipc::Args const& args, ipc::CallContext const&) -> ipc::Answer {
            auto path = QF_TRY(args.required_string("path"));
            return probe_json(probe_system_folder_view(path));
        });
}

} // namespace qf::folder_view
