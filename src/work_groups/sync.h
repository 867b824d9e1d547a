#pragma once

// Switching between work groups and the editing operations on the work-group document. The operations
// that take a configuration folder each run one whole lock–load–change–save cycle.

#include "common/result.h"
#include "work_groups/model.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qf::platform {
class PathRules;
}

namespace qf::work_groups {

struct MemberTabs {
    OpenState state;
    std::vector<std::string> opened_paths;
};

// Appends one tab group per member path that no tab shows yet, then clamps the indices.
MemberTabs open_member_tabs(platform::PathRules const& rules, std::optional<OpenState> const& saved,
    std::vector<std::string> const& paths);

// Makes the target the active group: the group being left keeps the live tabs, the target's member
// folders get tabs. Reads and writes nothing. Error "Unknown Work Group: {}".
Result<WorkGroupActivation> activate_work_group(platform::PathRules const& rules,
    UserWorkGroups const& document, std::string_view target_id, std::optional<OpenState> const& live);
// Stores the state to restore in the now active group and saves the document.
Result<WorkGroupActivation> persist_work_group_activation(
    std::filesystem::path const& config_dir, WorkGroupActivation activation);

std::string make_copy_name(std::string_view name, std::vector<std::string> const& existing);

struct CopiedWorkGroup {
    UserWorkGroups document;
    WorkGroup group;
};
// The copy (fresh ids, not activated) appended to a copy of the document.
Result<CopiedWorkGroup> copy_work_group(
    platform::PathRules const& rules, UserWorkGroups const& document, std::string_view id);

struct AddedMember {
    UserWorkGroups document;
    OpenState state;
    std::optional<WorkGroupNotice> notice;
};

Result<UserWorkGroups> get_work_groups(std::filesystem::path const& config_dir);
Result<UserWorkGroups> set_pinned_tab(
    std::filesystem::path const& config_dir, std::optional<PinnedTab> pinned);
Result<WorkGroupActivation> create_work_group(platform::PathRules const& rules,
    std::filesystem::path const& config_dir, std::optional<std::string> const& name,
    std::optional<OpenState> const& live);
Result<AddedMember> add_member(platform::PathRules const& rules, std::filesystem::path const& config_dir,
    std::string_view id, std::string const& member_path, std::optional<OpenState> const& live);
Result<UserWorkGroups> remove_member(platform::PathRules const& rules,
    std::filesystem::path const& config_dir, std::string_view id, std::string_view member_path);
Result<UserWorkGroups> rename_work_group(
    std::filesystem::path const& config_dir, std::string_view id, std::string_view name);
Result<CopiedWorkGroup> copy_work_group_in_store(
    platform::PathRules const& rules, std::filesystem::path const& config_dir, std::string_view id);
Result<UserWorkGroups> delete_work_group(std::filesystem::path const& config_dir, std::string_view id);
Result<WorkGroupActivation> silent_switch(platform::PathRules const& rules,
    std::filesystem::path const& config_dir, std::string_view target_id,
    std::optional<OpenState> const& live);
Result<UserWorkGroups> save_open_state(
    std::filesystem::path const& config_dir, std::string_view id, std::optional<OpenState> const& live);
Result<UserWorkGroups> save_members_from_open_state(platform::PathRules const& rules,
    std::filesystem::path const& config_dir, std::string_view id, std::optional<OpenState> const& live);
Result<UserWorkGroups> reorder_work_groups(
    std::filesystem::path const& config_dir, std::string_view from_id, std::string_view to_id);

std::string unknown_work_group(std::string_view id);

} // namespace qf::work_groups
