/*
 * Registers the work group commands, all as synchronous handlers. A handler reads its arguments,
 * resolves the config folder, makes one call into the store or sync functions and turns the result
 * into JSON; a failing step ends it with that error as the answer. Since arguments are read first,
 * a bad one is reported before the folder is looked up or a document touched. Eight commands
 * answer with the whole document, two with an activation and two with an array.
 */
#include "work_groups/commands.h"

#include "common/app_paths.h"
#include "common/json_full.h"
#include "ipc/command_table.h"
#include "work_groups/store.h"
#include "work_groups/sync.h"

namespace qf::work_groups {

// The Result carries a failure to read the record, and the optional inside it says whether a state
// was given; handlers pass that optional on unchanged.
Result<std::optional<OpenState>> parse_live_open_state(ipc::Args const& args)
{
    return args.optional_record("liveOpenState", read_open_state);
}

namespace {

// Taken by value so that a failure's error can be moved into the answer. On success the caller
// gets the complete document, not just the part that changed.
ipc::Answer document_answer(Result<UserWorkGroups> document)
{
    if (!document)
        return std::move(document).error();
    return user_work_groups_json(*document);
}

ipc::Answer activation_answer(Result<WorkGroupActivation> activation)
{
    if (!activation)
        return std::move(activation).error();
    return activation_json(*activation);
}

} // namespace

void register_commands(ipc::CommandTable& table, platform::PathRules const& rules)
{
    using ipc::Answer;
    using ipc::Args;
    using ipc::CallContext;

    table.add_sync("work_groups_get", [](Args const&, CallContext const&) -> Answer {
        auto config = QF_TRY(resolve_app_config_dir());
        return document_answer(get_work_groups(config));
    });
    // An absent `pinned` is no error: it reaches `set_pinned_tab` as an empty optional.
    table.add_sync("work_groups_set_pinned_tab", [](Args const& args, CallContext const&) -> Answer {
        auto pinned = QF_TRY(args.optional_record("pinned", read_pinned_tab));
        auto config = QF_TRY(resolve_app_config_dir());
        return document_answer(set_pinned_tab(config, std::move(pinned)));
    });
    // The name may be left out here, unlike in `work_groups_rename`, where it is required.
    table.add_sync("work_groups_create", [&rules](Args const& args, CallContext const&) -> Answer {
        auto name = QF_TRY(args.optional_string("name"));
        auto live = QF_TRY(parse_live_open_state(args));
        auto config = QF_TRY(resolve_app_config_dir());
        return activation_answer(create_work_group(rules, config, name, live));
    });
    table.add_sync("work_groups_add_member", [&rules](Args const& args, CallContext const&) -> Answer {
        auto id = QF_TRY(args.required_string("workGroupId"));
        auto path = QF_TRY(args.required_string("memberPath"));
        auto live = QF_TRY(parse_live_open_state(args));
        auto config = QF_TRY(resolve_app_config_dir());
        auto added = QF_TRY(add_member(rules, config, id, path, live));
        // The parts are told apart by position alone: the document, then the open state, then the
        // notice. Changing the order changes the command's contract.
        return Json::array({ user_work_groups_json(added.document), open_state_json(added.state),
            notice_json(added.notice) });
    });
    table.add_sync("work_groups_remove_member", [&rules](Args const& args, CallContext const&) -> Answer {
        auto id = QF_TRY(args.required_string("workGroupId"));
        auto path = QF_TRY(args.required_string("memberPath"));
        auto config = QF_TRY(resolve_app_config_dir());
        return document_answer(remove_member(rules, config, id, path));
    });
    table.add_sync("work_groups_rename", [](Args const& args, CallContext const&) -> Answer {
        auto id = QF_TRY(args.required_string("workGroupId"));
        auto name = QF_TRY(args.required_string("name"));
        auto config = QF_TRY(resolve_app_config_dir());
        return document_answer(rename_work_group(config, id, name));
    });
    table.add_sync("work_groups_copy", [&rules](Args const& args, CallContext const&) -> Answer {
        auto id = QF_TRY(args.required_string("workGroupId"));
        auto config = QF_TRY(resolve_app_config_dir());
        auto copied = QF_TRY(copy_work_group_in_store(rules, config, id));
        // The new group follows the document, so a caller gets the copy without searching the
        // document for it.
        return Json::array({ user_work_groups_json(copied.document), work_group_json(copied.group) });
    });
    table.add_sync("work_groups_delete", [](Args const& args, CallContext const&) -> Answer {
        auto id = QF_TRY(args.required_string("workGroupId"));
        auto config = QF_TRY(resolve_app_config_dir());
        return document_answer(delete_work_group(config, id));
    });
    table.add_sync("work_groups_silent_switch", [&rules](Args const& args, CallContext const&) -> Answer {
        auto target = QF_TRY(args.required_string("targetWorkGroupId"));
        auto live = QF_TRY(parse_live_open_state(args));
        auto config = QF_TRY(resolve_app_config_dir());
        return activation_answer(silent_switch(rules, config, target, live));
    });
    // Works without the path rules, in contrast to the next command, which takes the same two
    // arguments but passes `rules` along to turn the open state into members.
    table.add_sync("work_groups_save_open_state", [](Args const& args, CallContext const&) -> Answer {
        auto id = QF_TRY(args.required_string("workGroupId"));
        auto live = QF_TRY(parse_live_open_state(args));
        auto config = QF_TRY(resolve_app_config_dir());
        return document_answer(save_open_state(config, id, live));
    });
    table.add_sync(
        "work_groups_save_members_from_open_state", [&rules](Args const& args, CallContext const&) -> Answer {
            auto id = QF_TRY(args.required_string("workGroupId"));
            auto live = QF_TRY(parse_live_open_state(args));
            auto config = QF_TRY(resolve_app_config_dir());
            return document_answer(save_members_from_open_state(rules, config, id, live));
        });
    // Both places are named by group id, not by index, so the request does not depend on positions
    // the caller may have counted earlier.
    table.add_sync("work_groups_reorder", [](Args const& args, CallContext const&) -> Answer {
        auto from = QF_TRY(args.required_string("fromId"));
        auto to = QF_TRY(args.required_string("toId"));
        auto config = QF_TRY(resolve_app_config_dir());
        return document_answer(reorder_work_groups(config, from, to));
    });
}

} // namespace qf::work_groups
