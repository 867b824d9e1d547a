#pragma once

#include "common/result.h"
#include "work_groups/model.h"

#include <string_view>

namespace qf::projects {

// Whether a workspace may be bound to the work group: "PROJECT_DEFAULT_WORK_GROUP_FORBIDDEN" for the
// default group (by id or flag), "PROJECT_UNKNOWN_WORK_GROUP" for an id that names no group.
inline Result<void> check_bindable_work_group(work_groups::UserWorkGroups const& groups, std::string_view id)
{
    if (id == work_groups::DEFAULT_WORK_GROUP_ID)
        return Error { "PROJECT_DEFAULT_WORK_GROUP_FORBIDDEN" };
    auto const* group = groups.find(id);
    if (!group)
        return Error { "PROJECT_UNKNOWN_WORK_GROUP" };
    if (group->is_default)
        return Error { "PROJECT_DEFAULT_WORK_GROUP_FORBIDDEN" };
    return {};
}

} // namespace qf::projects
