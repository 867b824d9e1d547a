#pragma once

// The work-group document: loading (with its repairs), saving, the process-wide lock, ids, and the JSON
// forms of its records.
//
// Lock order: a caller that also holds the projects-index lock takes that one first.

#include "common/json.h"
#include "common/result.h"
#include "work_groups/model.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace qf::work_groups {

UserWorkGroups default_work_groups();

// "<prefix>-<unix ms>-<seq>", seq from one process-wide counter that starts at 1.
std::string new_prefixed_id(std::string_view prefix);

// Holds the process-wide document mutex and an flock on "work-groups.json.lock" in the configuration
// folder, so a second process of the program cannot interleave its own read–change–write. An exception
// that leaves a scope holding it poisons the lock for the life of the process.
class WorkGroupsLock {
public:
    WorkGroupsLock(WorkGroupsLock&&) noexcept;
    ~WorkGroupsLock();

private:
    friend Result<WorkGroupsLock> lock_work_groups_doc(std::filesystem::path const& config_dir);
    struct State;
    explicit WorkGroupsLock(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

// Error "work-groups doc lock poisoned" once poisoned.
Result<WorkGroupsLock> lock_work_groups_doc(std::filesystem::path const& config_dir);

// The caller holds the lock. A missing file is created with the default document; an empty group list or
// an active id naming no group is repaired and saved.
Result<UserWorkGroups> load_work_groups(std::filesystem::path const& config_dir);
Result<void> save_work_groups(std::filesystem::path const& config_dir, UserWorkGroups const& document);

// Readers (messages in the argument-error wording) and writers of the records.
Result<UserWorkGroups> read_user_work_groups(Json const& value);
Result<OpenState> read_open_state(Json const& value);
Result<PinnedTab> read_pinned_tab(Json const& value);
// Lenient index: null 0, negative 0, fractions truncated, beyond the range the largest value.
Result<std::uint64_t> value_to_index(Json const& value);

Json open_state_json(OpenState const& state);
Json work_group_json(WorkGroup const& group);
Json user_work_groups_json(UserWorkGroups const& document);
Json notice_json(std::optional<WorkGroupNotice> const& notice);
Json activation_json(WorkGroupActivation const& activation);

} // namespace qf::work_groups
