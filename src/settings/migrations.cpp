/*
 * Moves the values of an older settings document one version forward, in place. Versions 0 and 16
 * have conversions of their own; every step then ends by filling missing keys from the defaults.
 */
#include "settings/migrations.h"

#include "common/json_full.h"

namespace qf::settings {

namespace {

void fill(SettingsValues& values, SettingsValues const& defaults)
{
    // try_emplace leaves a present key alone, even when its value is null.
    for (auto const& [key, value] : defaults)
        values.try_emplace(key, value);
}

} // namespace

std::optional<Json> remove_json_key(SettingsValues& values, std::string const& key)
{
    auto found = values.find(key);
    if (found == values.end())
        return std::nullopt;
    Json value = std::move(found->second);
    values.erase(found);
    return value;
}

std::optional<Json> legacy_language_value(std::optional<Json> as_string, Json const& removed)
{
    if (as_string)
        return as_string;
    if (removed.is_object()) {
        auto locale = removed.find("locale");
        if (locale != removed.end() && locale->is_string())
            return Json(locale->get<std::string>());
    }
    return std::nullopt;
}

void migrate_settings_step(SettingsValues& values, std::uint32_t from_version, SettingsValues const& defaults)
{
    if (from_version == 0) {
        // The renamed value overwrites a "core.theme" that is already there.
        if (auto theme = remove_json_key(values, "theme"))
            values["core.theme"] = std::move(*theme);
        if (auto language = remove_json_key(values, "language")) {
            std::optional<Json> as_string;
            if (language->is_string())
                as_string = Json(language->get<std::string>());
            auto taken = legacy_language_value(std::move(as_string), *language);
            // {"locale": "fr"} becomes "fr"; a number, or an object without a string locale,
            // becomes "en".
            values["core.language"] = taken ? std::move(*taken) : Json("en");
        }
    } else if (from_version == 16) {
        auto flag = values.find("core.navigatorGroupByType");
        bool by_type = flag != values.end() && flag->second.is_boolean() && flag->second.get<bool>();
        // An existing grouping is kept. This must precede fill, whose default would otherwise
        // occupy the key and the old flag would be lost.
        values.try_emplace("core.navigatorGroupBy", by_type ? "type" : "none");
    }
    fill(values, defaults);
}

} // namespace qf::settings
