/*
 * Carries out the operations on work groups: switching, creating, copying, deleting, reordering,
 * and keeping members and open tabs in step. Each stored operation locks the document, loads it,
 * changes the copy in memory and saves it, and the lock lives until the function returns. Simple
 * edits go through edit_document; those that activate a group compute the result with
 * activate_work_group and store it with persist_work_group_activation. activate_work_group,
 * copy_work_group and open_member_tabs touch no file and work on copies.
 */
#include "work_groups/sync.h"

#include "common/text.h"
#include "work_groups/paths.h"
#include "work_groups/store.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace qf::work_groups {

std::string unknown_work_group(std::string_view id) { return "Unknown Work Group: " + std::string(id); }

namespace {

// One read–change–write of the document under its lock; `change` returns what the caller answers.
template<class Change> auto edit_document(fs::path const& config_dir, Change change)
{
    using R = decltype(change(std::declval<UserWorkGroups&>()));
    // Kept in a named variable so that it covers the load, the change and the save; a temporary
    // would be released at the end of this statement.
    auto lock = lock_work_groups_doc(config_dir);
    if (!lock)
        return R(std::move(lock).error());
    auto document = load_work_groups(config_dir);
    if (!document)
        return R(std::move(document).error());
    // The answer is built before the save, so `change` must finish its edits before it copies the
    // document into its result.
    auto answer = change(*document);
    // A refused change returns before the save, so partial edits to the copy in memory never reach
    // the file.
    if (!answer)
        return answer;
    if (auto saved = save_work_groups(config_dir, *document); !saved)
        return R(std::move(saved).error());
    return answer;
}

void clamp_indices(OpenState& state)
{
    // Must come first: with no groups, size() - 1 would wrap to a huge number and the lookup below
    // would read past the end.
    if (state.tab_groups.empty()) {
        state.current_tab_group_index = 0;
        state.current_tab_index = 0;
        return;
    }
    // With two groups a saved group index of 5 becomes 1. The tab index is then limited by the
    // group just chosen, so the order of the two steps matters.
    state.current_tab_group_index
        = std::min<std::uint64_t>(state.current_tab_group_index, state.tab_groups.size() - 1);
    auto const& group = state.tab_groups[state.current_tab_group_index];
    state.current_tab_index
        = group.empty() ? 0 : std::min<std::uint64_t>(state.current_tab_index, group.size() - 1);
}

std::string tab_name(std::string const& normalized)
{
    // Splits on both separators because paths in Windows form may be stored too: "C:\work\docs"
    // gives "docs".
    auto sep = normalized.find_last_of("\\/");
    return sep == std::string::npos ? normalized : normalized.substr(sep + 1);
}

} // namespace

// Starts from the saved tabs, or from none, and appends a directory tab for each path that has no
// tab yet. opened_paths lists just the paths that were added, which is what callers put in the
// notice.
MemberTabs open_member_tabs(platform::PathRules const& rules, std::optional<OpenState> const& saved,
    std::vector<std::string> const& paths)
{
    MemberTabs out;
    if (saved)
        out.state = *saved;
    for (auto const& candidate : dedupe_paths_by_key(rules, paths)) {
        auto key = path_compare_key(rules, candidate);
        bool shown = false;
        for (auto const& group : out.state.tab_groups)
            for (auto const& tab : group) {
                // Compared by key, so a tab stored under another spelling of the same folder
                // counts as already open.
                auto tab_key = path_compare_key(rules, tab.path);
                if (!tab_key.empty() && tab_key == key)
                    shown = true;
            }
        if (shown)
            continue;
        OpenStateTab tab;
        tab.id = new_prefixed_id("tab");
        tab.path = normalize_path(rules, candidate);
        tab.name = tab_name(tab.path);
        tab.type = "directory";
        // Each new tab gets a tab group of its own at the end, so the positions of existing groups
        // and tabs do not shift and the saved indices still point at the same tab.
        out.state.tab_groups.push_back({ std::move(tab) });
        out.opened_paths.push_back(candidate);
    }
    clamp_indices(out.state);
    return out;
}

// Works out a switch without storing it. `live` is the state of the tabs now on screen, which
// belongs to the group being left.
Result<WorkGroupActivation> activate_work_group(platform::PathRules const& rules,
    UserWorkGroups const& document, std::string_view target_id, std::optional<OpenState> const& live)
{
    auto const* target = document.find(target_id);
    if (!target)
        return Error { unknown_work_group(target_id) };
    WorkGroupActivation activation;
    // Activating the group that is already active changes nothing in the document. The live state
    // is handed back to be restored, and commit_state later saves it into the group.
    if (target_id == document.active_work_group_id) {
        activation.document = document;
        activation.open_state_to_restore = live;
        return activation;
    }
    std::vector<std::string> old_members;
    // If the active id names no group, the list stays empty and all members of the target count as
    // new.
    if (auto const* old = document.find(document.active_work_group_id))
        old_members = old->member_paths;
    activation.document = document;
    for (auto& group : activation.document.work_groups)
        if (group.id == document.active_work_group_id)
            group.open_state = live;
    // Only members the old group lacks are opened: going from {/a, /b} to {/b, /c} leaves {/c}.
    // `target` points into the caller's document, so the edits to the activation's copy do not
    // affect it.
    for (auto const& path : target->member_paths)
        if (!path_matches_any(rules, path, old_members))
            activation.relative_member_paths_to_open.push_back(path);
    auto tabs = open_member_tabs(rules, target->open_state, activation.relative_member_paths_to_open);
    activation.open_state_to_restore = std::move(tabs.state);
    // No notice when the saved tabs of the target already showed these members.
    if (!tabs.opened_paths.empty())
        activation.notice = WorkGroupNotice { MEMBER_TABS_NOTICE, target->id, std::move(tabs.opened_paths) };
    activation.document.active_work_group_id = target->id;
    return activation;
}

namespace {

void commit_state(WorkGroupActivation& activation)
{
    if (!activation.open_state_to_restore)
        return;
    // By now the active id is that of the target, so the state lands in the group being entered,
    // including the tabs just added. Without a state to restore, the group keeps what it had.
    if (auto* group = activation.document.find(activation.document.active_work_group_id))
        group->open_state = activation.open_state_to_restore;
}

} // namespace

// The caller must still hold the lock under which it loaded the document, since nothing here takes
// it. The activation comes back with the committed state, matching what was written.
Result<WorkGroupActivation> persist_work_group_activation(
    fs::path const& config_dir, WorkGroupActivation activation)
{
    commit_state(activation);
    QF_TRY_VOID(save_work_groups(config_dir, activation.document));
    return activation;
}

std::string make_copy_name(std::string_view name, std::vector<std::string> const& existing)
{
    auto base = std::string(trim_unicode_space(name));
    if (base.empty())
        base = "Copy";
    auto taken = [&](std::string const& candidate) {
        return std::find(existing.begin(), existing.end(), candidate) != existing.end();
    };
    // "Docs" gives "Docs (copy)", then "Docs (copy 2)" if that is taken, then "Docs (copy 3)". The
    // comparison is exact, and the loop ends because the list of names is finite.
    auto candidate = base + " (copy)";
    for (std::uint64_t n = 2; taken(candidate); ++n)
        candidate = base + " (copy " + std::to_string(n) + ")";
    return candidate;
}

// Returns a new document with the copy at the end; the active group and the pinned tab stay as
// they were.
Result<CopiedWorkGroup> copy_work_group(
    platform::PathRules const& rules, UserWorkGroups const& document, std::string_view id)
{
    auto const* source = document.find(id);
    if (!source)
        return Error { unknown_work_group(id) };
    std::vector<std::string> names;
    for (auto const& group : document.work_groups)
        names.push_back(group.name);
    WorkGroup copy;
    copy.name = make_copy_name(source->name, names);
    if (source->open_state) {
        OpenState state = *source->open_state;
        for (auto& group : state.tab_groups)
            for (auto& tab : group) {
                // Fresh ids keep the tabs of the copy distinct from those of the source. The
                // layout is unchanged, so the current indices remain right.
                tab.id = new_prefixed_id("tab");
                tab.path = normalize_path(rules, tab.path);
            }
        copy.open_state = std::move(state);
    }
    copy.id = new_prefixed_id("work-group");
    copy.member_paths = source->member_paths;
    copy.is_default = false;
    // The group is copied into the result first and moved into the list afterwards; the reverse
    // would leave the result with an emptied group.
    CopiedWorkGroup out { document, copy };
    out.document.work_groups.push_back(std::move(copy));
    return out;
}

Result<UserWorkGroups> get_work_groups(fs::path const& config_dir)
{
    // A plain read needs the lock as well, because loading may write the defaults or a repair.
    auto lock = QF_TRY(lock_work_groups_doc(config_dir));
    return load_work_groups(config_dir);
}

Result<UserWorkGroups> set_pinned_tab(fs::path const& config_dir, std::optional<PinnedTab> pinned)
{
    return edit_document(config_dir, [&](UserWorkGroups& document) -> Result<UserWorkGroups> {
        // No value removes the pin.
        document.pinned_tab = std::move(pinned);
        return document;
    });
}

Result<WorkGroupActivation> create_work_group(platform::PathRules const& rules, fs::path const& config_dir,
    std::optional<std::string> const& name, std::optional<OpenState> const& live)
{
    auto lock = QF_TRY(lock_work_groups_doc(config_dir));
    auto document = QF_TRY(load_work_groups(config_dir));
    WorkGroup group;
    group.id = new_prefixed_id("work-group");
    // Trimming only decides whether the name is blank; a given name is stored with its outer
    // spaces. Without one, a document of two groups gets "Work Group 3".
    if (name && !trim_unicode_space(*name).empty())
        group.name = *name;
    else
        group.name = "Work Group " + std::to_string(document.work_groups.size() + 1);
    // Copied out before the group is moved into the list. The group has to be in the list before
    // activation, which looks it up by id.
    auto id = group.id;
    document.work_groups.push_back(std::move(group));
    auto activation = QF_TRY(activate_work_group(rules, document, id, live));
    return persist_work_group_activation(config_dir, std::move(activation));
}

Result<AddedMember> add_member(platform::PathRules const& rules, fs::path const& config_dir,
    std::string_view id, std::string const& member_path, std::optional<OpenState> const& live)
{
    auto lock = QF_TRY(lock_work_groups_doc(config_dir));
    auto document = QF_TRY(load_work_groups(config_dir));
    auto* group = document.find(id);
    if (!group)
        return Error { unknown_work_group(id) };
    auto members = group->member_paths;
    members.push_back(member_path);
    // Adding a folder that is already a member changes nothing, since its first entry wins, and a
    // blank path is dropped.
    group->member_paths = dedupe_paths_by_key(rules, members);
    // Built from the live tabs, not from the state saved in the group, which the next line
    // replaces. Only the new member is offered, so other members without a tab are not opened.
    auto tabs = open_member_tabs(rules, live, { member_path });
    group->open_state = tabs.state;
    AddedMember out;
    if (!tabs.opened_paths.empty())
        out.notice = WorkGroupNotice { MEMBER_TABS_NOTICE, group->id, tabs.opened_paths };
    out.state = std::move(tabs.state);
    QF_TRY_VOID(save_work_groups(config_dir, document));
    // `group` points into this document, so the move comes after its last use.
    out.document = std::move(document);
    return out;
}

Result<UserWorkGroups> remove_member(platform::PathRules const& rules, fs::path const& config_dir,
    std::string_view id, std::string_view member_path)
{
    return edit_document(config_dir, [&](UserWorkGroups& document) -> Result<UserWorkGroups> {
        auto* group = document.find(id);
        if (!group)
            return Error { unknown_work_group(id) };
        auto path = std::string(trim_unicode_space(member_path));
        if (path.empty())
            return Error { "Member path must not be empty" };
        // Also turns away paths with an empty key, so the erase below runs only with a real one.
        if (!path_matches_any(rules, path, group->member_paths))
            return Error { "Member not found: " + path };
        auto key = path_compare_key(rules, path);
        // Removes all entries with this key, not just the first. Tabs already open on the folder
        // stay in the saved state.
        std::erase_if(
            group->member_paths, [&](std::string const& p) { return path_compare_key(rules, p) == key; });
        return document;
    });
}

Result<UserWorkGroups> rename_work_group(
    fs::path const& config_dir, std::string_view id, std::string_view name)
{
    // Checked before edit_document, so a blank name is refused without locking or reading the
    // file.
    auto trimmed = std::string(trim_unicode_space(name));
    if (trimmed.empty())
        return Error { "Work Group name must not be empty" };
    return edit_document(config_dir, [&](UserWorkGroups& document) -> Result<UserWorkGroups> {
        auto* group = document.find(id);
        if (!group)
            return Error { unknown_work_group(id) };
        group->name = trimmed;
        return document;
    });
}

Result<CopiedWorkGroup> copy_work_group_in_store(
    platform::PathRules const& rules, fs::path const& config_dir, std::string_view id)
{
    auto lock = QF_TRY(lock_work_groups_doc(config_dir));
    auto document = QF_TRY(load_work_groups(config_dir));
    auto copied = QF_TRY(copy_work_group(rules, document, id));
    // Saved only once the copy has succeeded; an unknown id returns before this.
    QF_TRY_VOID(save_work_groups(config_dir, copied.document));
    return copied;
}

Result<UserWorkGroups> delete_work_group(fs::path const& config_dir, std::string_view id)
{
    return edit_document(config_dir, [&](UserWorkGroups& document) -> Result<UserWorkGroups> {
        auto const* group = document.find(id);
        if (!group)
            return Error { unknown_work_group(id) };
        // Must be tested before the erase, after which `group` no longer points at the deleted
        // entry.
        if (group->is_default)
            return Error { "DEFAULT_WORK_GROUP_FORBIDDEN" };
        std::erase_if(document.work_groups, [&](WorkGroup const& g) { return g.id == id; });
        // Chosen after the erase so the deleted group cannot be picked: the first default group,
        // else the first one left. If none is left the fixed id is stored, and the next load
        // replaces the empty list with the default document.
        if (document.active_work_group_id == id) {
            auto first_default = std::find_if(document.work_groups.begin(), document.work_groups.end(),
                [](WorkGroup const& g) { return g.is_default; });
            if (first_default != document.work_groups.end())
                document.active_work_group_id = first_default->id;
            else if (!document.work_groups.empty())
                document.active_work_group_id = document.work_groups.front().id;
            else
                document.active_work_group_id = DEFAULT_WORK_GROUP_ID;
        }
        return document;
    });
}

Result<WorkGroupActivation> silent_switch(platform::PathRules const& rules, fs::path const& config_dir,
    std::string_view target_id, std::optional<OpenState> const& live)
{
    auto lock = QF_TRY(lock_work_groups_doc(config_dir));
    auto document = QF_TRY(load_work_groups(config_dir));
    // If the target is already active, this amounts to saving the live tabs into it.
    auto activation = QF_TRY(activate_work_group(rules, document, target_id, live));
    return persist_work_group_activation(config_dir, std::move(activation));
}

Result<UserWorkGroups> save_open_state(
    fs::path const& config_dir, std::string_view id, std::optional<OpenState> const& live)
{
    return edit_document(config_dir, [&](UserWorkGroups& document) -> Result<UserWorkGroups> {
        auto* group = document.find(id);
        if (!group)
            return Error { unknown_work_group(id) };
        // Replaces the saved state as a whole; no live state clears it.
        group->open_state = live;
        return document;
    });
}

Result<UserWorkGroups> save_members_from_open_state(platform::PathRules const& rules,
    fs::path const& config_dir, std::string_view id, std::optional<OpenState> const& live)
{
    return edit_document(config_dir, [&](UserWorkGroups& document) -> Result<UserWorkGroups> {
        auto* group = document.find(id);
        if (!group)
            return Error { unknown_work_group(id) };
        std::vector<std::string> paths;
        if (live)
            for (auto const& tabs : live->tab_groups)
                for (auto const& tab : tabs)
                    if (tab.type == "directory")
                        paths.push_back(tab.path);
        // The list is replaced, not extended: members without an open directory tab are dropped,
        // and with no live state the list becomes empty.
        group->member_paths = dedupe_paths_by_key(rules, paths);
        return document;
    });
}

Result<UserWorkGroups> reorder_work_groups(
    fs::path const& config_dir, std::string_view from_id, std::string_view to_id)
{
    return edit_document(config_dir, [&](UserWorkGroups& document) -> Result<UserWorkGroups> {
        auto& groups = document.work_groups;
        auto index_of = [&](std::string_view id) -> std::optional<size_t> {
            for (size_t i = 0; i < groups.size(); ++i)
                if (groups[i].id == id)
                    return i;
            return std::nullopt;
        };
        auto from = index_of(from_id);
        if (!from)
            return Error { unknown_work_group(from_id) };
        auto to = index_of(to_id);
        if (!to)
            return Error { unknown_work_group(to_id) };
        if (*from != *to) {
            auto moved = std::move(groups[*from]);
            groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(*from));
            // `to` is the final position, counted before the erase. In A, B, C, D, moving A to C
            // erases it and inserts at 2, giving B, C, A, D; moving D to B gives A, D, B, C. The
            // list is one shorter by then, so the highest `to` is its end, which insert accepts.
            groups.insert(groups.begin() + static_cast<std::ptrdiff_t>(*to), std::move(moved));
        }
        return document;
    });
}

} // namespace qf::work_groups
