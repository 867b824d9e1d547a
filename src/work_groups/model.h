/*
 * Plain value records that pass between the JSON readers and writers and the code that edits the
 * document. Groups refer to each other only by id: the active group is whichever entry carries
 * active_work_group_id, looked up with find. WorkGroupActivation carries a changed copy of the
 * document together with what the caller has to restore or report.
 */
#pragma once

// The records of the work-group document "work-groups.json". Fields are in the order their JSON keys are
// written.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qf::work_groups {

inline constexpr char const* DEFAULT_WORK_GROUP_ID = "default-work-group";
inline constexpr char const* MEMBER_TABS_NOTICE = "hard-members-synced-into-runtime";

struct OpenStateTab {
    std::string id;
    std::string name;
    std::string path;
    std::string type;
    bool operator==(OpenStateTab const&) const = default;
};

using TabGroup = std::vector<OpenStateTab>;

struct OpenState {
    std::vector<TabGroup> tab_groups;
    // Both indices count from 0; the tab index counts inside the group chosen by the group index.
    std::uint64_t current_tab_group_index { 0 };
    std::uint64_t current_tab_index { 0 };
    bool operator==(OpenState const&) const = default;
};

struct PinnedTab {
    std::string path;
    std::string name;
    std::string type;
    std::uint64_t strip_index { 0 };
    bool operator==(PinnedTab const&) const = default;
};

struct WorkGroup {
    std::string id;
    std::string name;
    bool is_default { false };
    std::vector<std::string> member_paths;
    // No value means no tabs were ever saved or the saved state was cleared; it is written as
    // null.
    std::optional<OpenState> open_state;
    bool operator==(WorkGroup const&) const = default;
};

struct UserWorkGroups {
    std::vector<WorkGroup> work_groups;
    std::string active_work_group_id;
    std::optional<PinnedTab> pinned_tab;
    bool operator==(UserWorkGroups const&) const = default;

    // Returns the first match or nullptr. The pointer aims into work_groups, so adding or erasing
    // groups can invalidate it.
    WorkGroup* find(std::string_view id);
    WorkGroup const* find(std::string_view id) const;
};

struct WorkGroupNotice {
    std::string kind { MEMBER_TABS_NOTICE };
    std::string work_group_id;
    std::vector<std::string> opened_member_paths;
};

struct WorkGroupActivation {
    UserWorkGroups document;
    std::optional<OpenState> open_state_to_restore;
    bool require_save_prompt { false };
    std::vector<std::string> relative_member_paths_to_open;
    std::optional<WorkGroupNotice> notice;
};

inline WorkGroup* UserWorkGroups::find(std::string_view id)
{
    for (auto& group : work_groups)
        if (group.id == id)
            return &group;
    return nullptr;
}

inline WorkGroup const* UserWorkGroups::find(std::string_view id) const
{
    // The cast is sound because the other overload only reads.
    return const_cast<UserWorkGroups*>(this)->find(id);
}

} // namespace qf::work_groups
