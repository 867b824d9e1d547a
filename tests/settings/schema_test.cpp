/*
 * Follows the settings schema from its table to its use. The built list is first checked for its
 * own consistency, then adjusted to the capabilities of a host, which can hide settings, drop enum
 * values or change defaults. The adjusted list then decides how stored values are normalised.
 * Migration is tested separately on small maps, because it only fills gaps and leaves the kinds of
 * values alone.
 */
#include "common/json_full.h"
#include "platform/platform_adapter.h"
#include "settings/host_schema.h"
#include "settings/migrations.h"
#include "settings/schema.h"
#include "settings/settings_store.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using qf::Json;
using namespace qf::settings;
using qf::platform::PlatformCapabilities;

// The result refers into the given list, so a temporary list may be passed only if the result is
// used in the same expression, as in find(on(caps), ...). A missing key marks the test as failed
// but still returns a static empty row, so the reference stays valid and the test goes on.
SettingDefinition const& find(std::vector<SettingDefinition> const& rows, std::string const& key)
{
    for (auto const& row : rows)
        if (row.key == key)
            return row;
    static SettingDefinition none;
    ADD_FAILURE() << "no definition " << key;
    return none;
}

// The record of a host on which every flag the adjustment reads allows everything.
PlatformCapabilities full_host()
{
    PlatformCapabilities caps;
    caps.os = "windows";
    caps.system_tray = true;
    caps.native_open_with_dialog = true;
    caps.registry_autostart = true;
    caps.global_search_engine = "everything";
    caps.quick_look_preview = true;
    caps.peek_preview = true;
    return caps;
}

TEST(SettingsSchema, TableInvariants)
{
    auto rows = build_settings_schema();
    ASSERT_EQ(rows.size(), 79u);
    std::set<std::string> keys;
    std::map<SettingTier, int> tiers;
    std::map<SettingValueKind, int> kinds;
    for (auto const& row : rows) {
        // insert reports false in second when the key is already in the set, which is how a
        // duplicate key is found.
        EXPECT_TRUE(keys.insert(row.key).second) << row.key;
        ++tiers[row.tier];
        ++kinds[row.value_kind];
        EXPECT_FALSE(row.hidden);
        EXPECT_EQ(row.enum_values.has_value(), row.value_kind == SettingValueKind::Enum) << row.key;
        if (row.enum_values) {
            auto const& allowed = *row.enum_values;
            // An enum's default must be one of its own allowed values, since normalisation falls
            // back to it when a stored value is not allowed.
            EXPECT_NE(std::find(allowed.begin(), allowed.end(), row.default_value.get<std::string>()),
                allowed.end());
        }
        // The JSON type of a default has to fit the kind, because the default replaces stored
        // values of the wrong type.
        auto const& d = row.default_value;
        switch (row.value_kind) {
        case SettingValueKind::Boolean:
            EXPECT_TRUE(d.is_boolean()) << row.key;
            break;
        case SettingValueKind::String:
        case SettingValueKind::Enum:
            EXPECT_TRUE(d.is_string()) << row.key;
            break;
        case SettingValueKind::Number:
            EXPECT_TRUE(d.is_number()) << row.key;
            break;
        case SettingValueKind::StringArray:
            EXPECT_TRUE(d.is_array()) << row.key;
            break;
        }
    }
    // The tiers add up to the total, 55 + 21 + 3 = 79, and so do the kinds, 31 + 33 + 1 + 1 + 13 =
    // 79. Adding a setting therefore changes the row count, one tier count and one kind count,
    // besides the size checks elsewhere.
    EXPECT_EQ(tiers[SettingTier::Core], 55);
    EXPECT_EQ(tiers[SettingTier::Power], 21);
    EXPECT_EQ(tiers[SettingTier::Experimental], 3);
    EXPECT_EQ(kinds[SettingValueKind::Boolean], 31);
    EXPECT_EQ(kinds[SettingValueKind::String], 33);
    EXPECT_EQ(kinds[SettingValueKind::Number], 1);
    EXPECT_EQ(kinds[SettingValueKind::StringArray], 1);
    EXPECT_EQ(kinds[SettingValueKind::Enum], 13);

    // These checks depend on position, so a row inserted earlier in the table shifts them. The
    // probed rows fit a pattern of pairs, with the switch of a tool at an even index and its path
    // at the next odd one.
    EXPECT_EQ(rows[26].key, "core.openTool.vscode.enabled");
    EXPECT_EQ(rows[55].key, "core.openTool.vlc.path");
    EXPECT_EQ(rows[27].description, "Optional VS Code app path when auto-discovery fails");
    EXPECT_EQ(rows[47].title, "WebStorm path");
    EXPECT_EQ(rows[52].description, "Show Microsoft Edge in Open with when available");
    // This default is a string that holds JSON text, not a JSON array.
    EXPECT_EQ(find(rows, "core.openTool.order").default_value, "[]");
    EXPECT_EQ(find(rows, "core.everythingPreferred").tier, SettingTier::Power);
    EXPECT_EQ(find(rows, "update.autoCheck").tier, SettingTier::Core);
    EXPECT_EQ(qf::dump_compact(definition_to_json(find(rows, "core.navigatorDrillDepth"))),
        R"({"key":"core.navigatorDrillDepth","tier":"core","title":"Drill-through depth","description":"How many )"
        R"(levels of subfolders the Navigator flattens when drill-through is on: 1..5","valueKind":"number",)"
        R"("default":2})");

    // Each call hands out its own list.
    rows[0].key = "changed";
    EXPECT_EQ(build_settings_schema()[0].key, "core.language");
}

TEST(SettingsSchema, HostAdjustment)
{
    // Every call adjusts a newly built list, so changes made for one host cannot carry over to the
    // next.
    auto on = [](PlatformCapabilities caps) { return adjust_settings_schema(build_settings_schema(), caps); };
    using List = std::vector<std::string>;

    auto full = on(full_host());
    for (auto const& row : full)
        EXPECT_FALSE(row.hidden) << row.key;
    EXPECT_EQ(*find(full, "core.closeBehavior").enum_values, (List { "ask", "tray", "quit" }));
    // Adjustment also settles the order: quicklook comes before peek here, while the list left
    // alone for an unknown host has peek first.
    EXPECT_EQ(*find(full, "preview.externalProvider").enum_values,
        (List { "auto", "quicklook", "peek", "builtin", "off" }));
    EXPECT_EQ(find(full, "core.everythingPreferred").default_value, true);

    // Several capabilities are switched off together, since their effects fall on different
    // settings. Some settings lose a value but stay visible, as core.closeBehavior loses "tray";
    // others, such as core.launchAtStartup, are hidden whole.
    auto caps = full_host();
    caps.system_tray = false;
    caps.native_open_with_dialog = false;
    caps.registry_autostart = false;
    // The engine name is compared exactly: the trailing space makes it a different engine, which
    // hides core.everythingPreferred and turns its default to false.
    caps.global_search_engine = "everything ";
    caps.peek_preview = false;
    auto reduced = on(caps);
    EXPECT_EQ(*find(reduced, "core.closeBehavior").enum_values, (List { "ask", "quit" }));
    EXPECT_EQ(find(reduced, "core.fileDoubleClickAction").enum_values->size(), 7u);
    EXPECT_TRUE(find(reduced, "core.launchAtStartup").hidden);
    EXPECT_TRUE(find(reduced, "core.launchAtStartupHidden").hidden);
    EXPECT_TRUE(find(reduced, "core.everythingPreferred").hidden);
    EXPECT_EQ(find(reduced, "core.everythingPreferred").default_value, false);
    EXPECT_EQ(*find(reduced, "preview.externalProvider").enum_values,
        (List { "auto", "quicklook", "builtin", "off" }));
    EXPECT_EQ(find(reduced, "preview.externalProvider").description,
        "Space uses the system Quick Look when available, then the built-in preview pane. Peek is "
        "Windows-only.");

    caps = full_host();
    // registry_autostart is still true here, so the store build alone is enough to hide the launch
    // setting.
    caps.store_build = true;
    EXPECT_TRUE(find(on(caps), "core.launchAtStartup").hidden);

    // This host starts at log-on through its own service: the launch settings stay visible.
    caps = full_host();
    caps.registry_autostart = false;
    caps.native_autostart = true;
    EXPECT_FALSE(find(on(caps), "core.launchAtStartup").hidden);

    // An unknown host adjusts nothing.
    caps = PlatformCapabilities {};
    // Without a tray a known host would lose "tray" from core.closeBehavior. Here os keeps its
    // initial value, and all three values remain.
    caps.system_tray = false;
    auto unknown = on(caps);
    EXPECT_EQ(*find(unknown, "preview.externalProvider").enum_values,
        (List { "auto", "peek", "quicklook", "builtin", "off" }));
    EXPECT_EQ(find(unknown, "core.closeBehavior").enum_values->size(), 3u);
    EXPECT_FALSE(find(unknown, "core.everythingPreferred").hidden);
}

TEST(SettingsSchema, NormalisationCoercesByKind)
{
    // Without a tray and Peek, the stored values "tray" and "peek" are valid in the table but not
    // on this host, so they must fall back to "ask" and "auto".
    auto caps = full_host();
    caps.system_tray = false;
    caps.peek_preview = false;
    Store const store(qf::platform::platform_adapter());
    auto schema = store.host_schema(caps);
    struct Case {
        std::string key;
        // Values are not converted between kinds: "true" and 1 are no booleans, and "3" is no
        // number, so the default 2 is used. Enum values must match exactly, without changes of
        // case or spaces. An array of strings is filtered by element, so ["/a",1,null,"/b"] keeps
        // "/a" and "/b". Numbers are not limited to a range: 99 passes.
        Json stored;
        Json expected;
    };
    std::vector<Case> const cases {
        { "core.showHidden", true, true },
        { "core.showHidden", "true", false },
        { "core.showHidden", 1, false },
        { "core.showHidden", nullptr, false },
        { "update.autoCheck", nullptr, true },
        { "core.defaultLocation", " /x ", " /x " },
        { "core.defaultLocation", 5, "" },
        { "core.navigatorDrillDepth", 99, 99.0 },
        { "core.navigatorDrillDepth", -1, -1.0 },
        { "core.navigatorDrillDepth", "3", 2 },
        { "core.discoveryBlacklist", Json::array({ "/a", 1, nullptr, "/b" }), Json::array({ "/a", "/b" }) },
        { "core.discoveryBlacklist", "/a", Json::array() },
        { "core.theme", "Dark", "system" },
        { "core.theme", "dark ", "system" },
        { "core.theme", "dark", "dark" },
        { "core.closeBehavior", "tray", "ask" },
        { "preview.externalProvider", "peek", "auto" },
        { "preview.externalProvider", "quicklook", "quicklook" },
        { "core.openTool.custom", Json::array(), "[]" },
    };
    for (auto const& c : cases) {
        // One known and one unknown key go in and 79 come out: the unknown one is dropped and the
        // settings not given are filled with defaults.
        auto out = normalize_values({ { c.key, c.stored }, { "not.a.key", 1 } }, schema);
        EXPECT_EQ(out.size(), 79u);
        EXPECT_FALSE(out.contains("not.a.key"));
        EXPECT_EQ(out[c.key], c.expected) << c.key << " " << c.stored.dump();
        // JSON comparison treats 99 and 99.0 as equal, so the type is compared too: a stored
        // number comes out as floating point, while the default 2 stays an integer.
        EXPECT_EQ(out[c.key].type(), c.expected.type()) << c.key << " " << c.stored.dump();
    }
}

TEST(SettingsSchema, MigrationStepsFillWithoutTouchingPresentValues)
{
    SettingsValues defaults { { "a", 1 }, { "b", 2 } };
    // "b" has a value of another type than its default. The step must keep it and add only the
    // missing "a".
    SettingsValues values { { "b", "wrong type" } };
    migrate_settings_step(values, 20, defaults);
    EXPECT_EQ(values, (SettingsValues { { "a", 1 }, { "b", "wrong type" } }));

    // A value in the first argument wins, and the second is then of no account. Without it the
    // "locale" member is used, but only if it is a string; a 5 there gives no value.
    EXPECT_EQ(legacy_language_value(Json("de"), Json(5)), Json("de"));
    EXPECT_EQ(legacy_language_value(std::nullopt, Json { { "locale", "ja" } }), Json("ja"));
    EXPECT_FALSE(legacy_language_value(std::nullopt, Json { { "locale", 5 } }));
}

} // namespace
