/*
 * Covers the two steps that choose the interface language: reading locale tags from the
 * environment, and resolving a setting plus such tags to one language. Tags leave the first step
 * unparsed, as in "zh_TW.UTF-8", so the second must accept that spelling as well as "zh-HK".
 */
#include "settings/interface_language.h"
#include "test_env.h"

#include <gtest/gtest.h>

using qf::settings::environment_languages;
using qf::settings::resolve_interface_language;

TEST(InterfaceLanguage, FollowsTheSettingThenTheHostAsThePageDoes)
{
    struct Case {
        // Only "system" consults the host. Another value must match a language exactly: "es", ""
        // and "DE" all give "en", even though the host prefers "de".
        char const* setting;
        // Tags are tried in order until one fits: "pt-BR" is passed over and "de-DE" gives "de".
        // For Chinese, "zh-HK" leads to "zh-TW" and "zh-Hans-CN" to "zh-CN". An empty list gives
        // "en".
        std::vector<std::string> preferred;
        char const* language;
    } const cases[] = {
        { "system", { "zh-HK", "en" }, "zh-TW" },
        { "system", { "zh_TW.UTF-8" }, "zh-TW" },
        { "system", { "zh-Hans-CN" }, "zh-CN" },
        { "system", { "zh_CN.UTF-8" }, "zh-CN" },
        { "system", { "pt-BR", "de-DE" }, "de" },
        { "system", { "fr_CA.UTF-8" }, "fr" },
        { "system", { "ja_JP.eucJP" }, "ja" },
        { "system", { "C.UTF-8" }, "en" },
        { "system", {}, "en" },
        { "ja", { "fr-FR" }, "ja" },
        { "zh-TW", {}, "zh-TW" },
        { "es", { "de" }, "en" },
        { "", { "de" }, "en" },
        { "DE", { "de" }, "en" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(resolve_interface_language(c.setting, c.preferred), c.language) << c.setting;
}

TEST(InterfaceLanguage, TakesTheLocaleOfMessagesFromTheEnvironment)
{
    // LC_ALL goes before LC_MESSAGES, and that before LANG. The first one set supplies the single
    // tag; with none set the list is empty.
    struct Case {
        char const* lc_all;
        char const* lc_messages;
        char const* lang;
        std::vector<std::string> tags;
    } const cases[] = {
        { nullptr, nullptr, "de_DE.UTF-8", { "de_DE.UTF-8" } },
        { nullptr, "fr_FR.UTF-8", "de_DE.UTF-8", { "fr_FR.UTF-8" } },
        { "ja_JP.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8", { "ja_JP.UTF-8" } },
        // LC_ALL wins even when it names the plain C locale; an empty variable counts as unset.
        { "C", nullptr, "de_DE.UTF-8", { "C" } },
        { "", "", "zh_TW.UTF-8", { "zh_TW.UTF-8" } },
        { nullptr, nullptr, nullptr, {} },
    };
    for (auto const& c : cases) {
        // All three variables are named for every row, so the locale of the machine running the
        // tests cannot decide a result.
        qf::test::ScopedVariables locale { { "LC_ALL", c.lc_all }, { "LC_MESSAGES", c.lc_messages },
            { "LANG", c.lang } };
        EXPECT_EQ(environment_languages(), c.tags) << (c.lang ? c.lang : "(no LANG)");
    }
}
