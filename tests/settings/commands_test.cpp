/*
 * Runs the settings, shortcut and palette commands end to end, each call in a process of its own.
 * Nothing stays in memory between two calls, so a later call sees an earlier one only through the
 * files in the test's configuration directory. Most checks compare the raw answer text, which also
 * fixes member order and error wording; the others parse the answer first.
 */
#include "common/json_full.h"
#include "common/process.h"
#include "test_env.h"

#include <gtest/gtest.h>

namespace {

using qf::Json;

class SettingsCommands : public qf::test::IsolatedTest {
protected:
    // Runs one command through the headless driver: the answer, or "error: " and the error text.
    std::string call(std::string const& name, std::string const& args = "{}")
    {
        qf::process::SpawnOptions options;
        options.argv = { (qf::test::build_bin_dir() / "qfd-ipc").string(), name, args };
        qf::process::RunOptions run;
        run.timeout = std::chrono::seconds(60);
        auto out = qf::process::run(options, run);
        EXPECT_TRUE(out);
        // A nonzero exit code selects the error stream. The last character of either stream is cut
        // off so that expected texts need no line end; an empty stream stays empty, because size()
        // - 1 wraps to the largest size and substr stops at the end.
        if (out->status.code != 0)
            return "error: " + out->err.substr(0, out->err.size() - 1);
        return out->out.substr(0, out->out.size() - 1);
    }
    Json call_json(std::string const& name, std::string const& args = "{}")
    {
        // An answer that starts with "error: " is not JSON, so a failed command is reported here
        // with its text, and the caller goes on with a default value.
        auto answer = call(name, args);
        auto parsed = qf::parse_json(answer);
        EXPECT_TRUE(parsed) << answer;
        return parsed ? *parsed : Json();
    }
    std::filesystem::path settings_file() const { return config_dir() / "settings.json"; }
};

TEST_F(SettingsCommands, SchemaReply)
{
    // The file is broken on purpose: the schema reply must not depend on it, and the last check
    // shows that asking for the schema leaves it untouched.
    qf::test::write_text(settings_file(), "not json");
    auto schema = call_json("settings_schema_get");
    EXPECT_EQ(schema["version"], 21);
    EXPECT_EQ(schema["tiers"], Json::array({ "core", "power", "experimental" }));
    // The count is asserted, not just expected, because an entry is read by index further down.
    ASSERT_EQ(schema["definitions"].size(), 79u);
    for (auto const& definition : schema["definitions"]) {
        EXPECT_EQ(definition.contains("enumValues"), definition["valueKind"] == "enum");
        // "hidden" is written only when it is true. The contains test has to come first, since a
        // const object must not be indexed with a key it lacks.
        EXPECT_TRUE(!definition.contains("hidden") || definition["hidden"] == true) << definition.dump();
    }
    EXPECT_EQ(qf::dump_compact(schema["definitions"][1]),
        R"({"key":"core.theme","tier":"core","title":"Theme","description":"Color theme: light | dark | system",)"
        R"("valueKind":"enum","enumValues":["light","dark","system"],"default":"system"})");
    EXPECT_EQ(qf::test::read_text(settings_file()), "not json");
}

TEST_F(SettingsCommands, GetAndSet)
{
    auto document = call_json("settings_get");
    EXPECT_EQ(document["version"], 21);
    // Values come in key order, not in the order of the definitions, whose second entry is
    // core.theme.
    EXPECT_EQ(document["values"].begin().key(), "core.closeBehavior");
    EXPECT_EQ(document["values"].items().begin().key(), "core.closeBehavior");
    auto last = document["values"].end();
    --last;
    EXPECT_EQ(last.key(), "update.autoCheck");

    // One patch covers three outcomes: a valid value is stored, an unknown key is dropped without
    // an error, and null for core.showHidden ends up as false.
    auto saved
        = call_json("settings_set", R"({"patch":{"core.theme":"dark","made.up":1,"core.showHidden":null}})");
    EXPECT_EQ(saved["values"]["core.theme"], "dark");
    EXPECT_FALSE(saved["values"].contains("made.up"));
    EXPECT_EQ(saved["values"]["core.showHidden"], false);
    // This read happens in a new process, so equality shows that the reply to the set matches what
    // was stored.
    EXPECT_EQ(call_json("settings_get"), saved);
    // The file is searched as well, because a reply could leave out an unknown key that had still
    // been written.
    EXPECT_EQ(qf::test::read_text(settings_file()).find("made.up"), std::string::npos);
}

TEST_F(SettingsCommands, ArgumentErrorsWriteNothing)
{
    EXPECT_EQ(call("settings_set", R"({"patch":[1]})"),
        "error: invalid args `patch` for command `settings_set`: invalid type: sequence, expected a map");
    EXPECT_EQ(call("settings_set", R"({"patch":"x"})"),
        "error: invalid args `patch` for command `settings_set`: invalid type: string \"x\", expected a map");
    EXPECT_EQ(call("settings_set", "{}"),
        "error: invalid args `patch` for command `settings_set`: command settings_set missing required key "
        "patch");
    // Here the map itself is fine and the fault lies deeper, in a chord without a "key". Only the
    // start of the message is compared.
    EXPECT_TRUE(call("shortcuts_overrides_set", R"({"overrides":{"a":[{"ctrl":true}]}})")
                    .starts_with("error: invalid args `overrides` for command `shortcuts_overrides_set`: "));
    EXPECT_FALSE(std::filesystem::exists(settings_file()));
    EXPECT_FALSE(std::filesystem::exists(config_dir() / "shortcut-overrides.json"));
}

TEST_F(SettingsCommands, ShortcutsAndPalette)
{
    EXPECT_EQ(call("shortcuts_overrides_get"), R"({"version":1,"overrides":{}})");
    // A chord may be given as an array or an object: ["f3"] comes back as {"key":"f3"}. The answer
    // sorts the actions, writes ctrl before meta whatever the input order, and leaves out
    // modifiers that were not given.
    EXPECT_EQ(call("shortcuts_overrides_set",
                  R"({"overrides":{"b":[["f3"]],"a":[{"key":"p","meta":true,"ctrl":true}]}})"),
        R"({"version":1,"overrides":{"a":[{"key":"p","ctrl":true,"meta":true}],"b":[{"key":"f3"}]}})");
    EXPECT_EQ(call("shortcuts_overrides_get"),
        R"({"version":1,"overrides":{"a":[{"key":"p","ctrl":true,"meta":true}],"b":[{"key":"f3"}]}})");

    EXPECT_EQ(call("palette_get_config"), R"({"schemaVersion":1,"toolActions":{}})");
    // The array form fills enter and capabilityId by position. The absent third element becomes
    // null and the absent schemaVersion becomes 1.
    qf::test::write_text(
        config_dir() / "command-palette.json", R"({"toolActions":{"t":["callCapability","c"]}})");
    EXPECT_EQ(call("palette_get_config"),
        R"({"schemaVersion":1,"toolActions":{"t":{"enter":"callCapability","capabilityId":"c","arguments":null}}})");
}

} // namespace
