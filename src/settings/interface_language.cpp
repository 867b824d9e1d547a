/*
 * Chooses one of six interface languages from the stored setting or, for "system", from the
 * process's locale variables. interface_language joins the two sources, resolve_interface_language
 * decides which one counts, and detect_language maps free-form locale names to a supported
 * language.
 */
#include "settings/interface_language.h"

#include "common/environment.h"
#include "common/text.h"
#include "settings/settings_store.h"

#include <array>

namespace qf::settings {

namespace {

constexpr std::array<std::string_view, 6> LANGUAGES { "en", "zh-CN", "zh-TW", "ja", "de", "fr" };

} // namespace

std::string detect_language(std::vector<std::string> const& tags)
{
    for (auto const& tag : tags) {
        auto lower = ascii_lower(tag);
        // Chinese needs the rest of the tag: "zh-HK" contains "hk" and gives "zh-TW", while
        // "zh_CN.UTF-8" matches no traditional marker and gives "zh-CN".
        if (lower.starts_with("zh")) {
            for (auto const* traditional : { "tw", "hk", "mo", "hant" })
                if (lower.find(traditional) != std::string::npos)
                    return "zh-TW";
            return "zh-CN";
        }
        // A prefix is enough, so "de_DE.UTF-8" gives "de"; an unmatched tag such as "C" passes the
        // turn to the next.
        for (auto const* base : { "ja", "de", "fr", "en" })
            if (lower.starts_with(base))
                return base;
    }
    return "en";
}

std::string resolve_interface_language(std::string_view setting, std::vector<std::string> const& preferred)
{
    if (setting == "system")
        return detect_language(preferred);
    // Compared exactly, including case: "DE" is not recognised and ends as English.
    for (auto language : LANGUAGES)
        if (setting == language)
            return std::string(language);
    return "en";
}

std::vector<std::string> environment_languages()
{
    // A variable that is set but empty counts as unset, as setlocale treats it.
    for (auto const* name : { "LC_ALL", "LC_MESSAGES", "LANG" })
        if (auto value = environment_text(name, EnvRule::AsSet); value && !value->empty())
            return { *value };
    return {};
}

std::string interface_language(SettingReader const& settings)
{
    return resolve_interface_language(settings.read_string("core.language"), environment_languages());
}

} // namespace qf::settings
