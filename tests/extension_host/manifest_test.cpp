/*
 * Checks how pack.json text becomes a manifest and which manifests are then refused. Text goes
 * through the parser first, which settles field types, defaults and missing or repeated keys; the
 * folder reader adds checks of the API version and the id, and permissions are validated
 * separately on a manifest that has already parsed. Many tests compare whole messages or their
 * beginnings, so rewording an error or changing the order of checks shows up here. Only the folder
 * test touches the disk.
 */
#include "extension_host/manifest.h"
#include "test_env.h"

#include <gtest/gtest.h>

using namespace qf::extension_host;

namespace {

// Holds the leading fields without braces, so that manifest() can append more. Since id is already
// here, a case that adds another one produces a duplicate key.
std::string const HEAD = R"("id":"p","name":"P","version":"1","apiVersion":"feature-pack.1")";

// The comma is added only when something follows, so an empty rest still gives valid JSON, just
// without contributions.
std::string manifest(std::string const& rest) { return "{" + HEAD + (rest.empty() ? "" : "," + rest) + "}"; }

// The error text of a manifest that does not read, or "" when it reads.
std::string parse_error(std::string const& text)
{
    // An empty string stands for success, so a case that expects a failure has to name a non-empty
    // beginning of the message.
    auto parsed = parse_pack_manifest(text);
    return parsed ? "" : parsed.error().message;
}

} // namespace

TEST(Manifest, SmallestManifestIsCompleteAndValid)
{
    // An empty contributions object is enough: everything else left out takes a default instead of
    // failing.
    auto parsed = parse_pack_manifest(manifest(R"("contributions":{})"));
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(parsed->description, "");
    EXPECT_TRUE(parsed->permissions.empty());
    EXPECT_FALSE(parsed->gateway_compat);
    EXPECT_TRUE(parsed->contributions.routes.empty());
    // Success and the list are separate things: asking for no permissions yields a valid result
    // that holds an empty list.
    auto permissions = validate_pack_permissions(*parsed);
    ASSERT_TRUE(permissions);
    EXPECT_TRUE(permissions->empty());
}

TEST(Manifest, ReadingRulesGiveTheReaderMessages)
{
    struct Case {
        std::string text;
        std::string starts; // the message starts so; "" means the manifest reads
    };
    // Null and absent differ by field: a null gatewayCompat reads, but a null description,
    // permissions or routes does not. Unknown keys such as extra are ignored, and author may even
    // appear twice, while a second id is refused. An order must be written as an integer within 32
    // bits: -5 reads, 1.0 fails although it is whole, and 2147483648 fails because it is one above
    // the largest value. A byte order mark before the brace is not skipped.
    Case const cases[] = {
        { manifest(""), "missing field `contributions`" },
        { R"({"version":"1","apiVersion":"feature-pack.1","contributions":{}})", "missing field `id`" },
        { manifest(R"("contributions":{},"gatewayCompat":null)"), "" },
        { manifest(R"("contributions":{},"gatewayCompat":{"minVersion":"1"})"),
            "missing field `maxVersion`" },
        { manifest(R"("contributions":{},"description":null)"), "invalid type: null, expected a string" },
        { manifest(R"("contributions":{},"permissions":null)"), "invalid type: null, expected a sequence" },
        { manifest(R"("contributions":{"routes":null})"), "invalid type: null, expected a sequence" },
        { manifest(
              R"("contributions":{"routes":[{"path":"/x","name":"x","entry":"e","extra":1}]},"$schema":"s")"),
            "" },
        { manifest(R"("contributions":{},"id":"q")"), "duplicate field `id`" },
        { manifest(R"("contributions":{},"author":"a","author":"b")"), "" },
        { manifest(R"("contributions":{"sideNav":[{"id":"a","labelKey":"k","to":"/","order":-5}]})"), "" },
        { manifest(R"("contributions":{"sideNav":[{"id":"a","labelKey":"k","to":"/","order":1.0}]})"),
            "invalid type: floating point `1.0`, expected i32" },
        { manifest(R"("contributions":{"sideNav":[{"id":"a","labelKey":"k","to":"/","order":1e2}]})"),
            "invalid type: floating point" },
        { manifest(R"("contributions":{"sideNav":[{"id":"a","labelKey":"k","to":"/","order":2147483648}]})"),
            "invalid value: integer `2147483648`, expected i32" },
        { manifest(R"("contributions":{"sideNav":[{"id":"a","labelKey":"k","to":"/"}]})"),
            "missing field `order`" },
        { manifest(R"("contributions":{"sidecars":[{"id":"s","command":"c"}]})"), "missing field `args`" },
        { manifest(R"("contributions":{"sidecars":[{"id":"s","command":"c","args":[],"runtime":"shared"}]})"),
            "invalid type" },
        { manifest(
              R"("contributions":{"sidecars":[{"id":"s","command":"c","args":[],"runtime":{"shared":"ruby"}}]})"),
            "unknown variant `ruby`" },
        { manifest(R"("contributions":{"sidecars":[{"id":"s","command":"c","args":[],"runtime":"docker"}]})"),
            "unknown variant `docker`" },
        { manifest(R"("contributions":{"config":[{"id":"c","kind":"Number"}]})"),
            "unknown variant `Number`" },
        { manifest(R"("contributions":{"config":[{"id":"c","default":5}]})"), "invalid type: integer `5`" },
        { manifest(R"("contributions":{"config":[{"id":"c","order":3000000000}]})"), "invalid value" },
        { manifest(R"("contributions":{"search":[{"id":"s","labelKey":"k"}]})"), "missing field `route`" },
        { manifest(
              R"("contributions":{"extensionsSections":[{"id":"s","labelKey":"k","entry":"e","packId":null}]})"),
            "invalid type: null" },
        { "", "EOF while parsing a value" },
        { "\xEF\xBB\xBF" + manifest(R"("contributions":{})"), "expected value" },
    };
    for (auto const& c : cases) {
        auto error = parse_error(c.text);
        if (c.starts.empty())
            EXPECT_EQ(error, "") << c.text;
        else
            EXPECT_TRUE(error.starts_with(c.starts)) << c.text << "\n  gave: " << error;
        // Parser errors also carry a position in the text, which is why the table gives only the
        // beginning of each message.
        if (!c.starts.empty()) {
            EXPECT_NE(error.find(" at line "), std::string::npos) << error;
        }
    }
}

TEST(Manifest, ContributionRecordsReadWithTheirDefaults)
{
    auto parsed
        = parse_pack_manifest(manifest(R"("permissions":["spawnSidecar","uiCommands"],"contributions":{
        "sidecars":[{"id":"s","command":"run","args":[],"env":{"A":"1","A":"2"}},
                    {"id":"t","command":"x.js","args":["a"],"runtime":{"shared":"node"},"portEnv":"PORT"}],
        "config":[{"id":"only"}],
        "commands":[{"id":"c","labelKey":"k"},{"id":"d","labelKey":"k","route":null}],
        "search":[{"id":"s","labelKey":"k","route":"/r"}],
        "extensionsSections":[{"id":"x","labelKey":"k","entry":"e"}]})"));
    ASSERT_TRUE(parsed) << parsed.error().message;
    auto const& c = parsed->contributions;
    EXPECT_FALSE(c.sidecars[0].runtime.shared);
    // A repeated key inside the env map is no error, unlike a repeated id; the last value wins.
    EXPECT_EQ(c.sidecars[0].env.at("A"), "2");
    EXPECT_FALSE(c.sidecars[0].port_env);
    EXPECT_FALSE(c.sidecars[0].working_dir_rel);
    EXPECT_EQ(c.sidecars[1].runtime.shared, SharedRuntime::Node);
    auto const& config = c.config[0];
    EXPECT_EQ(config.kind, ConfigKind::String);
    EXPECT_EQ(config.title, "");
    EXPECT_FALSE(config.required);
    EXPECT_FALSE(config.default_value);
    EXPECT_EQ(config.order, 0);
    EXPECT_FALSE(c.commands[0].route);
    // The second command spells out a null route, and it must read the same as the first, which
    // leaves it out.
    EXPECT_FALSE(c.commands[1].route);
    EXPECT_TRUE(c.search[0].keywords.empty());
    // An absent packId becomes an empty string, though an explicit null is refused in the table
    // above.
    EXPECT_EQ(c.extensions_sections[0].pack_id, "");
}

TEST(Manifest, FolderReadChecksApiVersionThenId)
{
    auto folder = qf::test::make_temp_dir("pack");
    // The folder has no pack.json yet, so this has to run before the first write below.
    auto missing = read_pack_manifest(folder);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message,
        "Failed to read pack.json at " + (folder / "pack.json").string()
            + ": No such file or directory (os error 2)");

    // Replaces pack.json and reads the folder again, giving "" on success. The id goes into the
    // JSON unescaped, so a backslash must arrive already doubled.
    auto write = [&](std::string const& id, std::string const& api) {
        qf::test::write_text(folder / "pack.json",
            R"({"id":")" + id + R"(","name":"n","version":"1","apiVersion":")" + api
                + R"(","contributions":{}})");
        auto read = read_pack_manifest(folder);
        return read ? std::string() : read.error().message;
    };
    // Both the id and the version are bad here; getting the version message shows that the version
    // is checked first.
    EXPECT_EQ(write("bad id", "feature-pack.2"),
        "Unsupported Feature Pack apiVersion 'feature-pack.2' (expected feature-pack.1)");
    EXPECT_EQ(write("p", "Feature-Pack.1"),
        "Unsupported Feature Pack apiVersion 'Feature-Pack.1' (expected feature-pack.1)");
    // The version must match exactly: neither letter case nor a leading space is forgiven.
    EXPECT_EQ(write("p", " feature-pack.1"),
        "Unsupported Feature Pack apiVersion ' feature-pack.1' (expected feature-pack.1)");
    EXPECT_EQ(write("my.pack-1_A", "feature-pack.1"), "");
    // Reserved names are matched whole, so an id that merely begins with state.json is accepted.
    EXPECT_EQ(write("state.json.d", "feature-pack.1"), "");
    // Ids that would name one of the host's own files or working names are refused too.
    for (std::string id :
        { "", ".", "..", "..a", ".extract-1-2", "state.json", "state.json.lock", "uninstalled-settings.json",
            "uninstalled-settings.json.lock", "a b", "a/b", "a\\\\b", "caf\xC3\xA9" })
        EXPECT_EQ(write(id, "feature-pack.1").rfind("Invalid Feature Pack id '", 0), 0u) << id;
}

TEST(Manifest, PermissionsValidateInFirstOrderWithTheTwoRules)
{
    // Parses, then validates. The permissions and contributions passed in must form a readable
    // manifest, because the result is dereferenced even after a failed expectation.
    auto with = [](std::string const& permissions, std::string const& contributions) {
        auto parsed = parse_pack_manifest(
            manifest(R"("permissions":)" + permissions + R"(,"contributions":)" + contributions));
        EXPECT_TRUE(parsed) << parsed.error().message;
        return validate_pack_permissions(*parsed);
    };
    // Both spellings of the sidecar permission mean the same one, so four entries shrink to two,
    // kept in the order of first appearance.
    auto ok = with(R"(["network","network","spawn_sidecar","spawnSidecar"])", "{}");
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, (std::vector<PackPermission> { PackPermission::Network, PackPermission::SpawnSidecar }));
    auto capital = with(R"(["Network"])", "{}");
    ASSERT_FALSE(capital);
    EXPECT_EQ(capital.error().message,
        "Unknown permission 'Network' (vNext allowlist: uiCommands, fsProvider, network, spawnSidecar)");
    // Both rules are broken at once, and the sidecar rule is the one reported.
    auto both = with("[]",
        R"({"sidecars":[{"id":"s","command":"c","args":[]}],"search":[{"id":"s","labelKey":"k","route":"/"}]})");
    ASSERT_FALSE(both);
    EXPECT_EQ(both.error().message, "sidecars declared but permission 'spawnSidecar' was not requested");
    // The path is judged by where it leads: a/../../b goes down one level and up two, ending
    // outside the pack. Absolute and drive paths are refused too.
    for (std::string dir : { "../up", "/abs", "a/../../b", "C:\\\\x" }) {
        auto escaping = with(R"(["spawnSidecar"])",
            R"({"sidecars":[{"id":"s","command":"c","args":[],"workingDirRel":")" + dir + R"("}]})");
        ASSERT_FALSE(escaping) << dir;
        EXPECT_TRUE(escaping.error().message.starts_with("sidecar 's' workingDirRel '"))
            << escaping.error().message;
    }
    // A single dot moves nowhere, so it is allowed.
    EXPECT_TRUE(with(R"(["spawnSidecar"])",
        R"({"sidecars":[{"id":"s","command":"c","args":[],"workingDirRel":"bin/./x"}]})"));
    // Having some other permission does not help; search needs uiCommands itself.
    auto search = with(R"(["network"])", R"({"search":[{"id":"s","labelKey":"k","route":"/"}]})");
    ASSERT_FALSE(search);
    EXPECT_EQ(search.error().message, "search declared but permission 'uiCommands' was not requested");
}

TEST(Manifest, EffectiveSettingKey)
{
    ConfigContribution config;
    config.id = "api Url";
    EXPECT_EQ(effective_setting_key("acme.tools", config), "ext.acme.tools.api Url");
    // The ideographic space counts as blank too, so this key trims to nothing and the derived one
    // is used.
    config.setting_key = "  \u3000";
    EXPECT_EQ(effective_setting_key("acme.tools", config), "ext.acme.tools.api Url");
    // A key with text in it is trimmed and used alone, without the ext prefix or the pack id.
    config.setting_key = "  my.key ";
    EXPECT_EQ(effective_setting_key("acme.tools", config), "my.key");
}
