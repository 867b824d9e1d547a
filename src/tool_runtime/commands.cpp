/*
 * Registers the commands that read and save the gateway's configuration, probe and start the
 * gateway, and work with its tools. The handlers decode their arguments and look up the
 * configuration folder first, then hand the file or network work to the runtime with copies of
 * what it needs. The three tool commands open no connection of their own: they pass a callback to
 * call_in_tool_runtime_session, which gives it the client to use. The converters at the top of the
 * public part shape the JSON for both directions.
 */
#include "tool_runtime/commands.h"

#include "common/app_paths.h"
#include "common/json_full.h"
#include "ipc/command_table.h"
#include "ipc/runtime.h"
#include "tool_runtime/session.h"

namespace qf::tool_runtime {

namespace {

using ipc::Answer;
using ipc::Args;
using ipc::CallContext;

// The prefix goes in front of the resolver's message, so that commands sharing this lookup can
// still be told apart by their errors.
Result<std::filesystem::path> config_dir(std::string_view prefix)
{
    auto dir = resolve_app_config_dir();
    if (!dir)
        return Error { std::string(prefix) + dir.error().message };
    return dir;
}

Result<std::filesystem::path> tool_runtime_config_dir()
{
    return config_dir("tool_runtime: app config dir: ");
}

// A member of the `config` argument: absent or null takes the default.
template<class T, class Read> Result<void> member(Json const& object, char const* key, T& out, Read read)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    return read(*it, out);
}

Result<ToolRuntimeConfig> save_tool_runtime_config(std::filesystem::path const& dir, ToolRuntimeConfig config)
{
    config.base_url = QF_TRY(normalize_gateway_base_url(config.base_url));
    QF_TRY_VOID(write_tool_runtime_config(dir, config));
    return config;
}

} // namespace

Json config_to_json(ToolRuntimeConfig const& config)
{
    return Json { { "baseUrl", config.base_url }, { "preferAttach", config.prefer_attach },
        { "autoStartSidecar", config.auto_start_sidecar } };
}

// Starts from the defaults and overwrites what is present, stopping at the first wrong type;
// unknown keys are ignored. A null counts as absent here, so {"baseUrl": null} keeps the default
// address, whereas the file's parser passes a null on to its type check. The address is not
// validated here; save_tool_runtime_config does that.
Result<ToolRuntimeConfig> config_from_json(Json const& value)
{
    if (!value.is_object())
        return Error { ipc::type_mismatch(value, "struct ToolRuntimeConfig") };
    ToolRuntimeConfig config;
    auto text = [](Json const& v, std::string& out) -> Result<void> {
        if (!v.is_string())
            return Error { ipc::type_mismatch(v, "a string") };
        out = v.get<std::string>();
        return {};
    };
    auto flag = [](Json const& v, bool& out) -> Result<void> {
        if (!v.is_boolean())
            return Error { ipc::type_mismatch(v, "a boolean") };
        out = v.get<bool>();
        return {};
    };
    QF_TRY_VOID(member(value, "baseUrl", config.base_url, text));
    QF_TRY_VOID(member(value, "preferAttach", config.prefer_attach, flag));
    QF_TRY_VOID(member(value, "autoStartSidecar", config.auto_start_sidecar, flag));
    return config;
}

Json gateway_status_to_json(GatewayStatus const& status)
{
    // An absent version is sent as an explicit null, so the key is present either way.
    return Json { { "reachable", status.reachable }, { "detail", status.detail },
        { "version", status.version ? Json(*status.version) : Json(nullptr) } };
}

Json ensure_result_to_json(EnsureGatewayResult const& result)
{
    return Json { { "pid", result.pid }, { "spawned", result.spawned }, { "reachable", result.reachable },
        { "detail", result.detail } };
}

void register_commands(ipc::CommandTable& table, managed_dependency::DependencyHost host,
    std::string client_version, SidecarHost sidecars, std::shared_ptr<SessionCache> sessions)
{
    // This is a reference to the instance, so the handlers that capture it by reference refer to
    // the instance itself and stay valid after this function returns.
    auto& runtime = ipc::Runtime::instance();
    // `host` is copied here, not moved, because the status command captures it again below. The
    // other three arguments are not used after this call.
    auto gateway
        = gateway_commands(host, std::move(client_version), std::move(sidecars), std::move(sessions));

    // Reading can also write: with no file yet, the defaults are stored first, so this command
    // fails if that write fails.
    table.add_async("tool_runtime_get_config", [&runtime](Args const&, CallContext const&) -> Answer {
        auto dir = QF_TRY(tool_runtime_config_dir());
        auto config = QF_TRY(
            runtime.run_here("tool_runtime_get_config", [dir] { return read_tool_runtime_config(dir); }));
        return config_to_json(config);
    });

    // The argument replaces the whole configuration and is not merged with the stored one: sending
    // only {"preferAttach": false} also puts the address back to its default.
    table.add_async("tool_runtime_set_config", [&runtime](Args const& args, CallContext const&) -> Answer {
        auto config = QF_TRY(args.required_record("config", config_from_json));
        auto dir = QF_TRY(tool_runtime_config_dir());
        auto saved = QF_TRY(runtime.run_here(
            "tool_runtime_set_config", [dir, config] { return save_tool_runtime_config(dir, config); }));
        return config_to_json(saved);
    });

    table.add_async(
        "tool_runtime_gateway_status", [&runtime, host](Args const&, CallContext const&) -> Answer {
            // The result is deliberately not unwrapped: without a configuration folder the probe
            // still runs, against DEFAULT_GATEWAY_URL.
            auto dir = resolve_app_config_dir();
            auto status
                = runtime.run_here("tool_runtime_gateway_status", [host, dir]() -> Result<GatewayStatus> {
                      auto base = dir ? tool_runtime_base_url(*dir) : std::string(DEFAULT_GATEWAY_URL);
                      return gateway_status_from_health(host.http, base);
                  });
            // The run's own error is replaced by this fixed text. A gateway that does not answer
            // is a matter for the status fields, `reachable` and `detail`.
            if (!status)
                return Error { "tool_runtime_gateway_status worker failed" };
            return gateway_status_to_json(*status);
        });

    table.add_async(
        "tool_runtime_ensure_gateway", [&runtime, gateway](Args const&, CallContext const&) -> Answer {
            // Calls config_dir directly so that the error carries this command's name instead of
            // the general prefix.
            auto dir = QF_TRY(config_dir("tool_runtime_ensure_gateway: app config dir: "));
            auto result = QF_TRY(runtime.run_here("tool_runtime_ensure_gateway",
                [gateway, dir] { return ensure_tool_gateway(gateway.host, gateway.sidecars, dir); }));
            return ensure_result_to_json(result);
        });

    table.add_async(
        "tool_runtime_list_tools", [&runtime, gateway](Args const& args, CallContext const&) -> Answer {
            auto kind = QF_TRY(args.optional_string("kind"));
            auto dir = QF_TRY(tool_runtime_config_dir());
            // The outer lambda owns copies of its inputs, and the inner one borrows them by
            // reference, so the callback must not be kept beyond the session call.
            return runtime.run_here("tool_runtime_list_tools", [gateway, dir, kind]() -> Result<Json> {
                return call_in_tool_runtime_session(
                    gateway, dir, [&](McpHttpClient& client) { return mcp_list_tools(client, kind); });
            });
        });

    table.add_async("tool_runtime_list_capabilities",
        [&runtime, gateway](Args const& args, CallContext const&) -> Answer {
            auto tool_id = QF_TRY(args.required_string("toolId"));
            // `refresh` stays optional all the way to mcp_list_capabilities, so an absent value is
            // still distinct from false there.
            auto refresh = QF_TRY(args.optional_bool("refresh"));
            auto dir = QF_TRY(tool_runtime_config_dir());
            return runtime.run_here(
                "tool_runtime_list_capabilities", [gateway, dir, tool_id, refresh]() -> Result<Json> {
                    return call_in_tool_runtime_session(gateway, dir, [&](McpHttpClient& client) {
                        return mcp_list_capabilities(client, tool_id, refresh);
                    });
                });
        });

    table.add_async(
        "tool_runtime_call_capability", [&runtime, gateway](Args const& args, CallContext const&) -> Answer {
            // The fields are read in order and the first bad one ends the command before a session
            // is used. No default is filled in for `execute` or `allowDestructive`: when absent
            // they reach mcp_call_capability as absent, and what that means is decided there.
            CapabilityCall call;
            call.tool_id = QF_TRY(args.required_string("toolId"));
            call.capability_id = QF_TRY(args.required_string("capabilityId"));
            call.arguments = QF_TRY(args.optional_value("arguments"));
            call.execute = QF_TRY(args.optional_bool("execute"));
            call.allow_destructive = QF_TRY(args.optional_bool("allowDestructive"));
            auto dir = QF_TRY(tool_runtime_config_dir());
            return runtime.run_here("tool_runtime_call_capability", [gateway, dir, call]() -> Result<Json> {
                return call_in_tool_runtime_session(
                    gateway, dir, [&](McpHttpClient& client) { return mcp_call_capability(client, call); });
            });
        });
}

} // namespace qf::tool_runtime
