/*
 * Registers the commands that read and change settings and shortcut overrides, each answering with
 * JSON. Arguments go through small readers before the config folder or the store is used, and
 * QF_TRY ends a command with the first error it meets. Settings pass through the store, which the
 * handlers hold by reference, while shortcut overrides go straight to free functions working on
 * the config folder.
 */
#include "settings/commands.h"

#include "common/app_paths.h"
#include "common/json_full.h"
#include "ipc/command_table.h"
#include "settings/pushed_keys.h"
#include "settings/settings_store.h"
#include "settings/shortcuts.h"

namespace qf::settings {

namespace {

Json schema_reply(Store const& store)
{
    Json definitions = Json::array();
    for (auto const& definition : store.host_schema())
        definitions.push_back(definition_to_json(definition));
    Json out = Json::object();
    out["version"] = CURRENT_SETTINGS_VERSION;
    out["tiers"] = Json::array({ "core", "power", "experimental" });
    out["definitions"] = std::move(definitions);
    return out;
}

// Checks only that the value is a map. Keys and member types are not examined here, so a null or a
// member of the wrong kind travels on to apply_patch.
Result<SettingsValues> patch_of(Json const& value)
{
    if (!value.is_object())
        return Error { ipc::type_mismatch(value, "a map") };
    SettingsValues patch;
    for (auto const& [key, member] : value.items())
        patch[key] = member;
    return patch;
}

Result<ShortcutOverrides> overrides_of(Json const& value)
{
    return parse_shortcut_overrides(QF_TRY(raw_from_json(value)));
}

} // namespace

void register_commands(ipc::CommandTable& table, Store const& store, SettingsListeners const& listeners)
{
    // The schema is built anew on each call, so a change to the store's overlay shows in the next
    // answer.
    table.add_sync("settings_schema_get",
        [&store](ipc::Args const&, ipc::CallContext const&) -> ipc::Answer { return schema_reply(store); });

    table.add_sync("settings_get", [&store](ipc::Args const&, ipc::CallContext const&) -> ipc::Answer {
        auto folder = QF_TRY(resolve_app_config_dir());
        return document_to_json(QF_TRY(store.load(folder)));
    });

    table.add_sync(
        "settings_set", [&store, &listeners](ipc::Args const& args, ipc::CallContext const&) -> ipc::Answer {
            auto patch = QF_TRY(args.required_record("patch", patch_of));
            return document_to_json(QF_TRY(store.apply_patch(std::move(patch), listeners)));
        });

    table.add_sync("shortcuts_overrides_get", [](ipc::Args const&, ipc::CallContext const&) -> ipc::Answer {
        auto folder = QF_TRY(resolve_app_config_dir());
        return shortcut_overrides_to_json(QF_TRY(get_shortcut_overrides(folder)));
    });

    table.add_sync(
        "shortcuts_overrides_set", [](ipc::Args const& args, ipc::CallContext const&) -> ipc::Answer {
            // Read before the folder is resolved, so malformed overrides fail without touching the
            // configuration.
            auto overrides = QF_TRY(args.required_record("overrides", overrides_of));
            auto folder = QF_TRY(resolve_app_config_dir());
            return shortcut_overrides_to_json(QF_TRY(set_shortcut_overrides(folder, overrides)));
        });
}

} // namespace qf::settings
