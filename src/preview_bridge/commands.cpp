/*
 * Registers the preview calls on the command table. Loading a preview goes straight to the loader,
 * which keeps no state, while invoke, switch and dismiss share the one bridge, captured by
 * reference, so the session it remembers carries over from call to call. The three bridge answers
 * pass through a single converter and so have the same JSON shape.
 */
#include "preview_bridge/commands.h"

#include "common/json_full.h"
#include "ipc/answers.h"
#include "ipc/command_table.h"
#include "preview_bridge/bridge.h"
#include "preview_bridge/preview_loader.h"

namespace qf::preview_bridge {

namespace {

Json bridge_json(PreviewBridgeResult const& result)
{
    // The bridge reports failure inside this record, so a failed preview is an ordinary answer
    // with success false.
    Json out = Json::object();
    out["success"] = result.success;
    out["backend"] = result.backend;
    out["error"] = ipc::optional_json(result.error);
    out["fallbackBuiltin"] = result.fallback_builtin;
    out["sessionActive"] = result.session_active;
    return out;
}

} // namespace

void register_commands(ipc::CommandTable& table, PreviewBridge& bridge)
{
    table.add_sync("preview_load", [](ipc::Args const& args, ipc::CallContext const&) -> ipc::Answer {
        auto path = QF_TRY(args.required_string("path"));
        return preview_result_json(preview_load(path));
    });
    table.add_sync(
        "preview_bridge_invoke", [&bridge](ipc::Args const& args, ipc::CallContext const&) -> ipc::Answer {
            auto paths = QF_TRY(args.string_list("paths"));
            return bridge_json(bridge.invoke(paths));
        });
    table.add_sync(
        "preview_bridge_switch", [&bridge](ipc::Args const& args, ipc::CallContext const&) -> ipc::Answer {
            auto paths = QF_TRY(args.string_list("paths"));
            return bridge_json(bridge.switch_to(paths));
        });
    table.add_sync(
        "preview_bridge_dismiss", [&bridge](ipc::Args const&, ipc::CallContext const&) -> ipc::Answer {
            return bridge_json(bridge.dismiss());
        });
}

} // namespace qf::preview_bridge
