/*
 * Offers the outbound drag paths as two synchronous commands, one arming a list and one emptying
 * it, both answering null. The handlers hold `outbound` by reference, so it must outlive the
 * table.
 */
#include "drag_focus/commands.h"

#include "common/json_full.h"
#include "common/text.h"
#include "drag_focus/drag_focus.h"
#include "file_ops/paths.h"
#include "ipc/command_table.h"
#include "platform/paths.h"

namespace qf::drag_focus {

void register_commands(ipc::CommandTable& table, OutboundPaths& outbound)
{
    table.add_sync(
        "dnd_arm_outbound_paths", [&outbound](ipc::Args const& args, ipc::CallContext const&) -> ipc::Answer {
            // A bad argument returns here, leaving the earlier arming in place.
            auto paths = QF_TRY(args.string_list("paths"));
            std::vector<std::string> trimmed;
            for (auto const& path : paths)
                trimmed.emplace_back(platform::trim_path_text(path));
            outbound.arm(std::move(trimmed));
            return Json(nullptr);
        });
    table.add_sync(
        "dnd_clear_outbound_paths", [&outbound](ipc::Args const&, ipc::CallContext const&) -> ipc::Answer {
            outbound.clear();
            return Json(nullptr);
        });
}

} // namespace qf::drag_focus
