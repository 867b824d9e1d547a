/*
 * Registers the two commands that report facts about the host. Both handlers hold a reference to
 * the same host object and query it at call time, so answers follow its current state.
 */
#include "platform/commands.h"

#include "common/json_full.h"
#include "common/text.h"
#include "ipc/command_table.h"
#include "platform/capabilities.h"
#include "platform/platform_adapter.h"

namespace qf::platform {

void register_commands(ipc::CommandTable& table, HostInfo const& info)
{
    table.add_sync(
        "platform_capabilities", [&info](ipc::Args const&, ipc::CallContext const&) -> ipc::Answer {
            auto capabilities = info.capabilities();
            auto folder = executable_folder();
            capabilities.store_build = folder && read_store_build_marker(*folder); // read on every request
            return capabilities_to_json(capabilities);
        });

    table.add_sync("platform_home_dir", [&info](ipc::Args const&, ipc::CallContext const&) -> ipc::Answer {
        auto home = info.home_dir();
        if (!home)
            return Error { "Could not resolve a default browse path" };
        // A path may hold bytes that are not UTF-8, which JSON text cannot carry, so they are made
        // valid first.
        return Json(to_valid_utf8(home->string()));
    });
}

} // namespace qf::platform
