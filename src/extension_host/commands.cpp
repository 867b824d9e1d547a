/*
 * Registers the extension host's IPC commands and turns what they fetch into JSON. Commands that
 * only read the registry are added with add_sync and answer from it directly; those that change
 * packs or list installable ones are added with add_async and do their work inside ipc::Runtime's
 * run_here. Arguments are read first, the work runs next and the converters shape the answer last,
 * while QF_TRY ends a handler early with the error of a failed step. The handlers share one
 * ExtensionHost by reference, the same kind of host that the start-up load fills.
 */
#include "extension_host/commands.h"

#include "common/app_paths.h"
#include "common/json_full.h"
#include "extension_host/pack_fs.h"
#include "extension_host/store.h"
#include "ipc/answers.h"
#include "ipc/command_table.h"
#include "ipc/runtime.h"
#include "settings/host_schema.h"

#include <cstdio>

namespace qf::extension_host {

namespace {

using ipc::Answer;
using ipc::Args;
using ipc::CallContext;

// Unset optional parts are left out instead of written as null, so a reader tests for the member:
// a sidecar with no working folder, environment or port variable answers just `id`, `command`,
// `args` and `runtime`.
Json sidecar_json(SidecarContribution const& sidecar)
{
    Json out = Json::object();
    out["id"] = sidecar.id;
    out["command"] = sidecar.command;
    out["args"] = sidecar.args;
    if (sidecar.working_dir_rel)
        out["workingDirRel"] = *sidecar.working_dir_rel;
    // `runtime` takes two shapes: the string "self" when no shared runtime is set, or an object
    // such as {"shared":"python"}. A shared value other than Python is written as "node", so a new
    // enumerator needs its own case here.
    if (sidecar.runtime.shared)
        out["runtime"]
            = Json { { "shared", *sidecar.runtime.shared == SharedRuntime::Python ? "python" : "node" } };
    else
        out["runtime"] = "self";
    if (!sidecar.env.empty()) {
        Json env = Json::object();
        for (auto const& [name, value] : sidecar.env)
            env[name] = value;
        out["env"] = std::move(env);
    }
    if (sidecar.port_env)
        out["portEnv"] = *sidecar.port_env;
    return out;
}

// Unset values come out in two ways: the title and description keys, enum values, default and env
// are left out, while `settingKey`, `packId` and `packName` are written as empty strings.
Json config_json(ConfigContribution const& config)
{
    Json out = Json::object();
    out["id"] = config.id;
    out["title"] = config.title;
    if (config.title_key)
        out["titleKey"] = *config.title_key;
    out["description"] = config.description;
    if (config.description_key)
        out["descriptionKey"] = *config.description_key;
    out["kind"] = config_kind_name(config.kind);
    if (config.enum_values)
        out["enumValues"] = *config.enum_values;
    out["required"] = config.required;
    out["managedReadonly"] = config.managed_readonly;
    // The default stays text whatever the kind, so a Number row with default 5 answers "5";
    // overlay_definition does the typed conversion for the settings store.
    if (config.default_value)
        out["default"] = *config.default_value;
    if (config.env)
        out["env"] = *config.env;
    // The row's own key as it stands. The overlay asks effective_setting_key instead, so an empty
    // string here does not mean that the row has no setting.
    out["settingKey"] = config.setting_key.value_or("");
    out["order"] = config.order;
    out["packId"] = config.pack_id.value_or("");
    out["packName"] = config.pack_name.value_or("");
    return out;
}

} // namespace

Json pack_status_json(PackStatus const& status)
{
    Json permissions = Json::array();
    for (auto permission : status.permissions)
        permissions.push_back(permission_name(permission));
    Json out = Json::object();
    out["id"] = status.id;
    out["name"] = status.name;
    out["version"] = status.version;
    out["state"] = pack_state_name(status.state);
    out["permissions"] = std::move(permissions);
    out["installPath"] = status.install_path;
    out["lastError"] = ipc::optional_json(status.last_error);
    return out;
}

// Each list starts as Json::array(), so a kind with no entries answers [] and not null, and the
// object has the same members for every input.
Json contributions_json(FeaturePackContributions const& c)
{
    Json side_nav = Json::array();
    for (auto const& item : c.side_nav)
        side_nav.push_back(Json {
            { "id", item.id }, { "labelKey", item.label_key }, { "to", item.to }, { "order", item.order } });
    Json routes = Json::array();
    for (auto const& item : c.routes)
        routes.push_back(Json { { "path", item.path }, { "name", item.name }, { "entry", item.entry } });
    Json commands = Json::array();
    for (auto const& item : c.commands) {
        Json out = Json { { "id", item.id }, { "labelKey", item.label_key } };
        if (item.route)
            out["route"] = *item.route;
        commands.push_back(std::move(out));
    }
    Json sidecars = Json::array();
    for (auto const& item : c.sidecars)
        sidecars.push_back(sidecar_json(item));
    Json config = Json::array();
    for (auto const& item : c.config)
        config.push_back(config_json(item));
    Json search = Json::array();
    for (auto const& item : c.search)
        search.push_back(Json { { "id", item.id }, { "labelKey", item.label_key },
            { "keywords", item.keywords }, { "route", item.route }, { "packId", item.pack_id.value_or("") },
            { "packName", item.pack_name.value_or("") } });
    Json sections = Json::array();
    for (auto const& item : c.extensions_sections)
        sections.push_back(Json { { "id", item.id }, { "labelKey", item.label_key }, { "entry", item.entry },
            { "order", item.order }, { "packId", item.pack_id } });
    Json out = Json::object();
    out["sideNav"] = std::move(side_nav);
    out["routes"] = std::move(routes);
    out["commands"] = std::move(commands);
    out["sidecars"] = std::move(sidecars);
    out["config"] = std::move(config);
    out["search"] = std::move(search);
    out["extensionsSections"] = std::move(sections);
    return out;
}

// `success`, `pack` and `error` are written on failure too. A failed install can thus arrive as a
// normal answer with `success` false, whereas an error in the Result around it fails the whole
// command.
Json install_result_json(PackInstallResult const& result)
{
    Json out = Json::object();
    out["success"] = result.success;
    out["pack"] = result.pack ? pack_status_json(*result.pack) : Json(nullptr);
    out["error"] = ipc::optional_json(result.error);
    return out;
}

void load_extension_host_at_startup(ExtensionHost const& host)
{
    auto folder = resolve_app_config_dir();
    // Without the folder nothing is loaded and the caller is not told: the host stays as it was
    // built and start-up goes on.
    if (!folder) {
        std::fprintf(
            stderr, "extension host: failed to resolve app config dir: %s\n", folder.error().message.c_str());
        return;
    }
    load_from_disk(host, *folder);
}

// The handlers can change packs through a const host because its registry and settings are
// reference members, whose targets the const does not cover.
void register_commands(ipc::CommandTable& table, ExtensionHost const& host)
{
    table.add_sync("extension_host_status", [&host](Args const&, CallContext const&) -> Answer {
        auto counts = host.registry.host_counts();
        Json out = Json::object();
        out["apiVersion"] = FEATURE_PACK_API_VERSION;
        out["installedCount"] = counts.installed;
        out["enabledCount"] = counts.enabled;
        out["crashedCount"] = counts.crashed;
        return out;
    });
    table.add_sync("extension_host_list_packs", [&host](Args const&, CallContext const&) -> Answer {
        Json out = Json::array();
        for (auto const& status : host.registry.list_pack_statuses())
            out.push_back(pack_status_json(status));
        return out;
    });
    table.add_sync("extension_host_list_contributions", [&host](Args const&, CallContext const&) -> Answer {
        return contributions_json(host.registry.snapshot_enabled_contributions());
    });
    table.add_async(
        "extension_host_set_pack_enabled", [&host](Args const& args, CallContext const&) -> Answer {
            // Both arguments are read before any work starts, so a missing one leaves the pack as
            // it was.
            auto id = QF_TRY(args.required_string("id"));
            auto enabled = QF_TRY(args.required_bool("enabled"));
            // The inner function holds `id` and `enabled` by reference, so it must finish before
            // this handler returns; handing it to something that outlives the call would leave the
            // references dangling.
            QF_TRY_VOID(ipc::Runtime::instance().run_here(
                "extension_host_set_pack_enabled", [&]() { return set_pack_enabled(host, id, enabled); }));
            return Json(nullptr);
        });
    table.add_async("extension_host_install_pack", [&host](Args const& args, CallContext const&) -> Answer {
        auto source = QF_TRY(args.required_string("sourcePath"));
        auto result = QF_TRY(ipc::Runtime::instance().run_here("extension_host_install_pack",
            [&]() -> Result<PackInstallResult> { return install_pack_from_source(host, source); }));
        return install_result_json(result);
    });
    table.add_async("extension_host_uninstall_pack", [&host](Args const& args, CallContext const&) -> Answer {
        auto id = QF_TRY(args.required_string("id"));
        QF_TRY_VOID(ipc::Runtime::instance().run_here(
            "extension_host_uninstall_pack", [&]() { return uninstall_pack(host, id); }));
        return Json(nullptr);
    });
    table.add_async("extension_host_list_installable", [&host](Args const&, CallContext const&) -> Answer {
        auto rows = QF_TRY(ipc::Runtime::instance().run_here(
            "extension_host_list_installable", [&]() { return list_installable_packs(host); }));
        Json out = Json::array();
        for (auto const& row : rows) {
            Json item = Json::object();
            item["packId"] = row.pack_id;
            item["name"] = row.name;
            item["version"] = row.version;
            item["installUrl"] = row.install_url;
            item["sha256"] = row.sha256;
            item["installed"] = row.installed;
            // Written for every row, so a reader finds the member whether or not the pack is
            // installed.
            item["installedVersion"] = ipc::optional_json(row.installed_version);
            out.push_back(std::move(item));
        }
        return out;
    });
    table.add_async(
        "extension_host_install_pack_from_feed", [&host](Args const& args, CallContext const&) -> Answer {
            auto pack_id = QF_TRY(args.required_string("packId"));
            // Answers in the same form as an install from a path, so a caller can handle both
            // alike.
            auto result = QF_TRY(ipc::Runtime::instance().run_here("extension_host_install_pack_from_feed",
                [&]() { return install_pack_from_feed(host, pack_id); }));
            return install_result_json(result);
        });
}

} // namespace qf::extension_host
