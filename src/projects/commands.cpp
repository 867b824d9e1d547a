/*
 * Exposes the project workspace operations as named calls and ties the projects index to its
 * setting. A handler takes its arguments, then, where the operation needs them, the config folder
 * and the projects root, and turns the result into JSON; a failed step ends the call with its
 * error. Folder and root are looked up within each call and not kept here. Adding a member and
 * promoting a work group are registered as asynchronous and do their work through the runtime. A
 * listener loads the index when the root setting is saved.
 */
#include "projects/commands.h"

#include "common/app_paths.h"
#include "common/json_full.h"
#include "ipc/answers.h"
#include "ipc/command_table.h"
#include "ipc/runtime.h"
#include "platform/platform_adapter.h"
#include "projects/ops.h"
#include "projects/projects_root_setting.h"
#include "settings/pushed_keys.h"
#include "settings/settings_store.h"
#include "work_groups/commands.h"
#include "work_groups/store.h"

namespace qf::projects {

namespace {

// This and the next two helpers pair a result type with its JSON writer. The writer is passed
// along uncalled because the Result may hold an error instead of a value.
ipc::Answer index_answer(Result<ProjectsIndex> index)
{
    return ipc::answer_of(std::move(index), projects_index_json);
}
ipc::Answer list_answer(Result<WorkspaceList> list)
{
    return ipc::answer_of(std::move(list), workspace_list_json);
}
ipc::Answer workspace_answer(Result<Workspace> workspace)
{
    return ipc::answer_of(std::move(workspace), workspace_json);
}

} // namespace

// The handlers keep references to the rules, services and settings, so these must outlive the
// table.
void register_commands(ipc::CommandTable& table, platform::PathRules const& rules,
    platform::HostServices const& services, settings::SettingReader const& settings)
{
    using ipc::Answer;
    using ipc::Args;
    using ipc::CallContext;

    // One body serves both names below: asking for the index and ensuring the root are the same
    // operation, and a change here changes both calls.
    auto index_get_body = [&rules, &settings](Args const&, CallContext const&) -> Answer {
        auto config = QF_TRY(resolve_app_config_dir());
        return index_answer(index_get(rules, config, projects_root_setting(settings)));
    };
    table.add_sync("projects_index_get", index_get_body);
    table.add_sync("projects_root_ensure", index_get_body);

    table.add_sync(
        "projects_index_set_active", [&rules, &settings](Args const& args, CallContext const&) -> Answer {
            // A missing slug is not refused here but handed on as none, leaving its meaning to the
            // operation.
            auto slug = QF_TRY(args.optional_string("slug"));
            auto config = QF_TRY(resolve_app_config_dir());
            return index_answer(index_set_active(rules, config, projects_root_setting(settings), slug));
        });
    table.add_sync(
        "projects_resolve_open_path", [&rules, &settings](Args const& args, CallContext const&) -> Answer {
            auto path = QF_TRY(args.required_string("path"));
            // Only the path and the rules are needed, so this call works even when the config
            // folder cannot be resolved. An error leaves through QF_TRY before any JSON is built.
            return Json(QF_TRY(resolve_open_path(rules, path)));
        });
    table.add_sync(
        "projects_workspace_create", [&rules, &settings](Args const& args, CallContext const&) -> Answer {
            // Only the display name is required; an absent description, slug or work group reaches
            // the operation as none.
            auto display_name = QF_TRY(args.required_string("displayName"));
            auto description = QF_TRY(args.optional_string("description"));
            auto slug = QF_TRY(args.optional_string("slug"));
            auto work_group_id = QF_TRY(args.optional_string("workGroupId"));
            auto config = QF_TRY(resolve_app_config_dir());
            return workspace_answer(workspace_create(rules, config, projects_root_setting(settings),
                display_name, description, slug, work_group_id));
        });
    table.add_sync("projects_workspace_list", [&rules, &settings](Args const&, CallContext const&) -> Answer {
        auto config = QF_TRY(resolve_app_config_dir());
        return list_answer(workspace_list(rules, config, projects_root_setting(settings)));
    });
    table.add_sync(
        "projects_workspace_reorder", [&rules, &settings](Args const& args, CallContext const&) -> Answer {
            // Both ends of the move are named by slug, not by position, and the answer is a whole
            // workspace list rather than the moved entry.
            auto from = QF_TRY(args.required_string("fromSlug"));
            auto to = QF_TRY(args.required_string("toSlug"));
            auto config = QF_TRY(resolve_app_config_dir());
            return list_answer(workspace_reorder(rules, config, projects_root_setting(settings), from, to));
        });
    table.add_sync(
        "projects_workspace_activate", [&rules, &settings](Args const& args, CallContext const&) -> Answer {
            auto slug = QF_TRY(args.required_string("slug"));
            // Parsed before the activation starts, so a malformed open state ends the call with
            // nothing activated yet.
            auto live = QF_TRY(work_groups::parse_live_open_state(args));
            auto config = QF_TRY(resolve_app_config_dir());
            auto activated
                = QF_TRY(workspace_activate(rules, config, projects_root_setting(settings), slug, live));
            Json out = Json::object();
            out["workspace"] = workspace_json(activated.workspace);
            out["index"] = projects_index_json(activated.index);
            // The activation may report no silent switch, which is why this goes through the
            // optional form with its own writer.
            out["silentSwitch"] = ipc::optional_json(activated.silent_switch, work_groups::activation_json);
            return out;
        });
    table.add_sync("projects_workspace_member_list",
        [&rules, &settings](Args const& args, CallContext const&) -> Answer {
            auto slug = QF_TRY(args.required_string("slug"));
            auto config = QF_TRY(resolve_app_config_dir());
            // The inner QF_TRY takes the list out of its Result, so members_json is only reached
            // on success.
            return members_json(QF_TRY(member_list(rules, config, projects_root_setting(settings), slug)));
        });
    table.add_sync("projects_workspace_member_remove",
        [&rules, &settings](Args const& args, CallContext const&) -> Answer {
            auto slug = QF_TRY(args.required_string("slug"));
            auto name = QF_TRY(args.required_string("name"));
            auto config = QF_TRY(resolve_app_config_dir());
            // The operation has no value to give back, hence the VOID form; success is answered
            // with null, and a caller that wants the remaining members must ask for the list.
            QF_TRY_VOID(member_remove(rules, config, projects_root_setting(settings), slug, name));
            return Json(nullptr);
        });
    table.add_sync("projects_workspace_context_get",
        [&rules, &settings](Args const& args, CallContext const&) -> Answer {
            auto slug = QF_TRY(args.required_string("slug"));
            auto config = QF_TRY(resolve_app_config_dir());
            return Json(QF_TRY(context_get(rules, config, projects_root_setting(settings), slug)));
        });
    table.add_sync("projects_workspace_context_set",
        [&rules, &settings](Args const& args, CallContext const&) -> Answer {
            auto slug = QF_TRY(args.required_string("slug"));
            auto content = QF_TRY(args.required_string("content"));
            auto config = QF_TRY(resolve_app_config_dir());
            // As with removing a member, only the error matters here and success is null; the text
            // is read back with the get call.
            QF_TRY_VOID(context_set(rules, config, projects_root_setting(settings), slug, content));
            return Json(nullptr);
        });
    table.add_sync("projects_workspace_delete",
        [&rules, &services, &settings](Args const& args, CallContext const&) -> Answer {
            auto slug = QF_TRY(args.required_string("slug"));
            auto config = QF_TRY(resolve_app_config_dir());
            // This is the one handler that uses the host services: the recycle bin adapter is
            // fetched at the time of the call and handed to the operation.
            auto deleted = QF_TRY(workspace_delete(
                rules, services.recycle_bin_adapter(), config, projects_root_setting(settings), slug));
            Json out = Json::object();
            // Taken from the result and not from the argument, so it names what the operation says
            // it deleted.
            out["deletedSlug"] = deleted.slug;
            out["index"] = projects_index_json(deleted.index);
            return out;
        });
    table.add_sync(
        "projects_workspace_rename", [&rules, &settings](Args const& args, CallContext const&) -> Answer {
            auto slug = QF_TRY(args.required_string("slug"));
            // `slug` finds the workspace, and the two optional values say what to change. Either
            // may be absent, so the name and the slug can be changed separately or in one call.
            auto display_name = QF_TRY(args.optional_string("displayName"));
            auto new_slug = QF_TRY(args.optional_string("newSlug"));
            auto config = QF_TRY(resolve_app_config_dir());
            auto renamed = QF_TRY(workspace_rename(
                rules, config, projects_root_setting(settings), slug, display_name, new_slug));
            Json out = Json::object();
            out["workspace"] = workspace_json(renamed.workspace);
            // The index goes back along with the workspace because the caller's own one may still
            // hold the former slug or name.
            out["index"] = projects_index_json(renamed.index);
            return out;
        });
    table.add_sync(
        "projects_workspace_copy", [&rules, &settings](Args const& args, CallContext const&) -> Answer {
            auto slug = QF_TRY(args.required_string("slug"));
            auto config = QF_TRY(resolve_app_config_dir());
            auto copied = QF_TRY(workspace_copy(rules, config, projects_root_setting(settings), slug));
            Json out = Json::object();
            out["workspace"] = workspace_json(copied.workspace);
            out["members"] = members_json(copied.members);
            out["workGroups"] = ipc::optional_json(copied.work_groups, work_groups::user_work_groups_json);
            // A copy may come without a work group. The optional is tested before it is
            // dereferenced, and the key is written in both cases, with null for none.
            out["copiedWorkGroup"] = copied.copied_work_group
                ? work_groups::work_group_json(*copied.copied_work_group)
                : Json(nullptr);
            return out;
        });
    table.add_sync("projects_workspace_bind_work_group",
        [&rules, &settings](Args const& args, CallContext const&) -> Answer {
            auto slug = QF_TRY(args.required_string("slug"));
            // Leaving out the id is accepted; the operation then receives none and settles what
            // that means for the binding.
            auto work_group_id = QF_TRY(args.optional_string("workGroupId"));
            auto config = QF_TRY(resolve_app_config_dir());
            return workspace_answer(workspace_bind_work_group(
                rules, config, projects_root_setting(settings), slug, work_group_id));
        });

    table.add_async(
        "projects_workspace_member_add", [&rules, &settings](Args const& args, CallContext const&) -> Answer {
            auto slug = QF_TRY(args.required_string("slug"));
            auto target = QF_TRY(args.required_string("targetPath"));
            auto link_name = QF_TRY(args.optional_string("linkName"));
            // The arguments are checked before this point, so a bad call never starts the job.
            // run_here hands back the job's result directly, which is what allows the job to
            // capture this handler's locals by reference; if it returned before the job had ended,
            // those references would dangle.
            auto member = ipc::Runtime::instance().run_here("member_add", [&]() -> Result<WorkspaceMember> {
                auto config = resolve_app_config_dir();
                // The lookup error has to leave as the job's own result type, so it is moved out
                // of the config Result and returned as a Result<WorkspaceMember>.
                if (!config)
                    return std::move(config).error();
                return member_add(rules, *config, projects_root_setting(settings), slug, target, link_name);
            });
            // A failed config lookup and a failed operation both arrive here and become the answer
            // in the same way.
            if (!member)
                return std::move(member).error();
            return member_json(*member);
        });
    table.add_async("projects_workspace_promote_from_work_group",
        [&rules, &settings](Args const& args, CallContext const&) -> Answer {
            auto id = QF_TRY(args.required_string("workGroupId"));
            // Built like the member job above: the id is checked outside, while the config folder
            // and the root are looked up inside the job, right before they are used.
            auto promoted = ipc::Runtime::instance().run_here("promote", [&]() -> Result<Promoted> {
                auto config = resolve_app_config_dir();
                if (!config)
                    return std::move(config).error();
                return promote_work_group(rules, *config, projects_root_setting(settings), id);
            });
            if (!promoted)
                return std::move(promoted).error();
            // Promotion yields a workspace together with its members and an index, so the caller
            // can show all three without further calls.
            Json out = Json::object();
            out["workspace"] = workspace_json(promoted->workspace);
            out["members"] = members_json(promoted->members);
            out["index"] = projects_index_json(promoted->index);
            return out;
        });
}

// The listener keeps references to the rules and settings, so both must stay alive as long as it
// can be called.
void follow_settings(settings::SettingsListeners& listeners, platform::PathRules const& rules,
    settings::SettingReader const& settings)
{
    // A saved change of `core.projectsRoot` creates the new root and points the index at it; the result
    // only matters for that effect.
    listeners.on_saved("core.projectsRoot", [&rules, &settings](settings::SavedSettings const&) {
        // The root is read through the setting reader, as in the calls above, and not from the
        // saved settings passed in. Without a config folder the load is skipped silently, since a
        // listener has no caller to answer.
        if (auto config = resolve_app_config_dir())
            (void)load_projects_index(rules, *config, projects_root_setting(settings));
    });
}

} // namespace qf::projects
