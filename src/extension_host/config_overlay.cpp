/*
 * Turns the configuration rows of packs into settings definitions and decides which other setting
 * values are kept. sync_config_overlay sorts the installed packs: rows of enabled ones become
 * definitions, rows of the rest only have their keys kept. It then adds the keys that
 * remember_uninstalled_settings wrote to a JSON file for packs no longer installed, and hands both
 * collections to the settings store in one call. The file is changed under its store lock, but the
 * sync reads it without taking that lock.
 */
#include "extension_host/config_overlay.h"

#include "common/file_io.h"
#include "common/json_full.h"
#include "common/json_store.h"
#include "common/strict_json.h"
#include "common/text.h"
#include "settings/settings_store.h"

#include <charconv>
#include <cmath>

namespace qf::extension_host {

namespace fs = std::filesystem;

namespace {

// A secret is a plain string by kind; overlay_definition marks it through `secret`. The return
// after the switch covers a value outside the enumerators.
settings::SettingValueKind value_kind_of(ConfigKind kind)
{
    switch (kind) {
    case ConfigKind::Number:
        return settings::SettingValueKind::Number;
    case ConfigKind::Boolean:
        return settings::SettingValueKind::Boolean;
    case ConfigKind::Enum:
        return settings::SettingValueKind::Enum;
    case ConfigKind::String:
    case ConfigKind::Secret:
        return settings::SettingValueKind::String;
    }
    return settings::SettingValueKind::String;
}

// The whole text must be one finite number, else the default is 0: "+5" gives 5, while "5px",
// "1e400" and "inf" give 0.
Json number_default(std::string_view text)
{
    if (text.empty())
        return Json(0);
    auto body = text;
    // std::from_chars takes a leading minus but no plus, so one plus is dropped here; the test
    // after it keeps "+-5" from being read as -5.
    if (body.front() == '+') {
        body.remove_prefix(1);
        if (body.empty() || body.front() == '-' || body.front() == '+')
            return Json(0);
    }
    double value = 0;
    auto parsed = std::from_chars(body.data(), body.data() + body.size(), value);
    if (parsed.ec != std::errc() || parsed.ptr != body.data() + body.size() || !std::isfinite(value))
        return Json(0);
    return Json(value);
}

} // namespace

settings::SettingDefinition overlay_definition(std::string const& pack_id, ConfigContribution const& config)
{
    settings::SettingDefinition definition;
    // sync_config_overlay derives the kept keys with the same function. The two must agree for a
    // pack's stored values to be found again once it is enabled.
    definition.key = effective_setting_key(pack_id, config);
    definition.title = config.title.empty() ? config.id : config.title;
    definition.description = config.description;
    definition.enum_values = config.enum_values;
    definition.hidden = true;
    definition.tier = settings::SettingTier::Power;
    definition.value_kind = value_kind_of(config.kind);
    definition.secret = config.kind == ConfigKind::Secret;
    auto text = std::string(trim_unicode_space(config.default_value.value_or("")));
    switch (config.kind) {
    case ConfigKind::Number:
        definition.default_value = number_default(text);
        break;
    // An exact, case-sensitive match after trimming: " yes " is true, "True" and "on" are false.
    case ConfigKind::Boolean:
        definition.default_value = text == "1" || text == "yes" || text == "true";
        break;
    default:
        definition.default_value = text;
        break;
    }
    return definition;
}

namespace {

constexpr char const* UNINSTALLED_SETTINGS = "uninstalled-settings.json";

using UninstalledSettings = std::map<std::string, std::set<std::string>>;

// The map a text of the file holds, or why it holds none.
Result<UninstalledSettings> parse_uninstalled_settings(std::string const& text)
{
    auto value = QF_TRY(read_json_value(text));
    if (!value.is_object() || !value.contains("packs") || !value["packs"].is_object())
        return Error { "expected an object with the member `packs`" };
    UninstalledSettings out;
    for (auto const& [id, keys] : value["packs"].items()) {
        // A malformed part costs only itself: {"packs":{"a":["k",3],"b":"x"}} gives `a` the key
        // `k` and makes no entry for `b`.
        if (!keys.is_array())
            continue;
        for (auto const& key : keys)
            if (key.is_string())
                out[id].insert(key.get<std::string>());
    }
    return out;
}

} // namespace

UninstalledSettings read_uninstalled_settings(fs::path const& packs_folder)
{
    auto text = read_file_if_exists(packs_folder / UNINSTALLED_SETTINGS);
    // The first test is for a failed read, the second for a missing file.
    if (!text || !*text)
        return {};
    auto read = parse_uninstalled_settings(**text);
    return read ? std::move(*read) : UninstalledSettings {};
}

Result<void> remember_uninstalled_settings(
    fs::path const& packs_folder, std::string const& id, std::set<std::string> const& keys)
{
    auto file = packs_folder / UNINSTALLED_SETTINGS;
    return with_store_lock(file, [&]() -> Result<void> {
        // A failed read ends the call here. Going on with an empty map would rewrite the file
        // without the other packs' keys.
        auto text = QF_TRY(read_file_if_exists(file, "Failed to read " + path_to_utf8(file) + ": "));
        UninstalledSettings packs;
        if (text) {
            auto read = parse_uninstalled_settings(*text);
            if (read)
                packs = std::move(*read);
            else
                QF_TRY(keep_aside(file)); // damaged: kept, never silently replaced
        }
        bool changed = false;
        if (keys.empty()) {
            changed = packs.erase(id) > 0;
        } else {
            // A new pack gets an empty slot, which differs from the non-empty `keys`, so it counts
            // as changed.
            auto& slot = packs[id];
            changed = slot != keys;
            slot = keys;
        }
        if (!changed)
            return {};
        Json out = Json::object();
        out["packs"] = Json::object();
        for (auto const& [pack, names] : packs)
            out["packs"][pack] = Json(std::vector<std::string>(names.begin(), names.end()));
        return replace_file(file, out.dump(2),
            ReplaceFile { .error_prefix = "Failed to write " + path_to_utf8(file) + ": " });
    });
}

void sync_config_overlay(PackRegistry& registry, settings::Store& settings)
{
    // Rows are copied out so that the file read and the building of definitions happen after the
    // registry callback has ended.
    std::vector<std::pair<std::string, std::vector<ConfigContribution>>> packs;
    std::set<std::string> kept_keys;
    std::set<std::string> installed;
    registry.with_both_registries([&](StatusMap& statuses, ContributionsMap& contributions) {
        for (auto const& [id, status] : statuses) {
            // Every installed id is noted, even one without rows, so that leftover file entries
            // for it are passed over below.
            installed.insert(id);
            auto found = contributions.find(id);
            if (found == contributions.end() || found->second.config.empty())
                continue;
            if (status.state == PackState::Enabled) {
                packs.emplace_back(id, found->second.config);
                continue;
            }
            // A pack that is installed but not enabled keeps what the user configured for it.
            for (auto const& row : found->second.config)
                kept_keys.insert(effective_setting_key(id, row));
        }
    });
    // So does a pack that was uninstalled, for when it is installed again.
    if (auto dir = registry.dir()) {
        for (auto const& [id, keys] : read_uninstalled_settings(*dir / "feature-packs"))
            if (!installed.contains(id))
                kept_keys.insert(keys.begin(), keys.end());
    }
    std::map<std::string, settings::SettingDefinition> definitions;
    for (auto const& [id, rows] : packs) {
        for (auto const& row : rows) {
            auto definition = overlay_definition(id, row);
            definitions.emplace(definition.key, std::move(definition)); // the first of one key wins
        }
    }
    // A key can be defined by an enabled pack and also kept for another; the definition wins, so
    // the two collections passed on never overlap.
    for (auto const& [key, definition] : definitions)
        kept_keys.erase(key);
    settings.replace_overlay(std::move(definitions), std::move(kept_keys));
}

} // namespace qf::extension_host
