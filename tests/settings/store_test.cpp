/*
 * Exercises the settings store against a real file: filling defaults, migrating old versions,
 * patching, protecting secrets and serving the settings that packs add. Most tests plant a file,
 * call load or apply_patch, then compare two views that may differ: the values answered and the
 * JSON on disk. A load can also write, as it saves the normalised document when that differs from
 * the file. Secrets are plain in the answer and protected on disk; choices the session cannot
 * offer are replaced in the answer and kept on disk. Pack rows belong to one store object, so a
 * restart is replayed by clearing them and calling await_overlay.
 */
#include "common/json_full.h"
#include "fake_host.h"
#include "settings/host_schema.h"
#include "settings/pushed_keys.h"
#include "settings/schema.h"
#include "settings/secret_box.h"
#include "settings/settings_store.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <sys/stat.h>
#include <thread>

namespace {

using qf::Json;
using namespace qf::settings;
namespace fs = std::filesystem;

// The helpers keep the two views apart: load() gives what the store answers, on_disk() what the
// file holds.
class SettingsStore : public qf::test::IsolatedTest {
protected:
    fs::path file() const { return config_dir() / "settings.json"; }
    void write(std::string const& text) const { qf::test::write_text(file(), text); }
    // The parse result is dereferenced unchecked, so call this only while the file holds valid
    // JSON.
    Json on_disk() const { return *qf::parse_json(qf::test::read_text(file())); }
    SettingsDocument load() const
    {
        // A failed load is recorded as a test failure and an empty document handed back, so the
        // caller can go on without touching a value that is not there.
        auto document = store().load(config_dir());
        EXPECT_TRUE(document) << document.error().message;
        return document ? *document : SettingsDocument {};
    }
    // The store under test, over the real host unless the test hands in its own.
    Store& store() { return *m_store; }
    Store const& store() const { return *m_store; }
    // Destroys the old store and builds a new one, so its pack rows and waiting state are lost.
    // The store goes on asking the object passed in, which must stay alive as long as the store is
    // used.
    void use_host(qf::platform::HostInfo const& info) { m_store.emplace(info); }

private:
    std::optional<Store> m_store { std::in_place, qf::platform::platform_adapter() };
};

TEST_F(SettingsStore, MissingFileGetsTheDefaultsInKeyOrder)
{
    auto document = load();
    // The schema version and the 79 built-in rows are pinned here and in later tests; a new row or
    // schema step means changing them all.
    EXPECT_EQ(document.version, 21u);
    EXPECT_EQ(document.values.size(), 79u);
    EXPECT_EQ(document.values, store().defaults().values);

    auto text = qf::test::read_text(file());
    EXPECT_TRUE(
        text.starts_with("{\n  \"version\": 21,\n  \"values\": {\n    \"core.closeBehavior\": \"ask\",\n"));
    EXPECT_TRUE(text.ends_with("    \"update.autoCheck\": true\n  }\n}"));
    EXPECT_NE(text.find("\"core.discoveryBlacklist\": [],"), std::string::npos);
    // The default is the integer 2; read back from the file it becomes a number and is written as 2.0.
    EXPECT_NE(text.find("\"core.navigatorDrillDepth\": 2,"), std::string::npos);
    auto again = load();
    EXPECT_TRUE(again.values["core.navigatorDrillDepth"].is_number_float());
    EXPECT_NE(qf::test::read_text(file()).find("\"core.navigatorDrillDepth\": 2.0,"), std::string::npos);
}

TEST_F(SettingsStore, DrillDepthDefaultIsAnsweredAsWrittenThenAsTheNumberReadBack)
{
    // Whenever the default stands in, the load answers and writes the integer 2; the next load reads it
    // back as a number and answers and writes 2.0.
    std::vector<std::optional<std::string>> const files {
        std::nullopt,
        R"({"version":21,"values":{"core.navigatorDrillDepth":"3"}})",
        R"({"version":21,"values":{"core.navigatorDrillDepth":null}})",
        R"({"version":21,"values":{"core.navigatorDrillDepth":true}})",
        R"({"version":21,"values":{}})",
    };
    for (auto const& text : files) {
        SCOPED_TRACE(text.value_or("no file"));
        // Each round starts without the file, so the 2.0 saved by the round before cannot leak in.
        fs::remove(file());
        if (text)
            write(*text);
        // The dumped text is compared because 2 and 2.0 are the same number and differ only in
        // type.
        auto first = load().values["core.navigatorDrillDepth"];
        EXPECT_EQ(qf::dump_compact(first), "2");
        EXPECT_NE(qf::test::read_text(file()).find("\"core.navigatorDrillDepth\": 2,"), std::string::npos);
        auto second = load().values["core.navigatorDrillDepth"];
        EXPECT_EQ(qf::dump_compact(second), "2.0");
        EXPECT_NE(qf::test::read_text(file()).find("\"core.navigatorDrillDepth\": 2.0,"), std::string::npos);
    }
}

TEST_F(SettingsStore, DamagedOrForeignFilesAreReportedAndLeftAlone)
{
    struct Case {
        std::string text;
        std::string message;
    };
    // A document with both `version` and `values` is judged strictly: "21", -1 and 21.0 are
    // refused as versions, and `values` must be an object. Flat documents get more leeway, as
    // LegacyFlatDocuments shows, where a version of "x" is simply passed over.
    std::vector<Case> const cases {
        { "", "Failed to parse settings JSON: " },
        { "\xEF\xBB\xBF{}", "Failed to parse settings JSON: " },
        { "{\"version\":21,\"values\":{}} x", "Failed to parse settings JSON: " },
        { "[]", "Settings document must be a JSON object" },
        { "\"dark\"", "Settings document must be a JSON object" },
        { R"({"version":"21","values":{}})", "settings.version must be a number" },
        { R"({"version":-1,"values":{}})", "settings.version must be a number" },
        { R"({"version":21.0,"values":{}})", "settings.version must be a number" },
        { R"({"version":21,"values":[]})", "settings.values must be an object" },
        { R"({"version":22,"values":{}})", "Settings schema version 22 is newer than supported 21" },
        { "{\"theme\":\"\xff\"}", "Failed to read settings: " },
    };
    for (auto const& c : cases) {
        write(c.text);
        auto document = store().load(config_dir());
        ASSERT_FALSE(document) << c.text;
        EXPECT_TRUE(document.error().message.starts_with(c.message)) << document.error().message;
        EXPECT_EQ(qf::test::read_text(file()), c.text);
        // Readers fall back and still leave the file alone; a patch is refused.
        EXPECT_TRUE(store().read_bool("core.showHidden", true));
        EXPECT_EQ(store().read_string("core.theme"), "");
        // A patch merges into the stored document. With none readable it has to fail, or it would
        // write the defaults plus one key over the user's file.
        EXPECT_FALSE(store().apply_patch({ { "core.theme", "dark" } }));
        EXPECT_EQ(qf::test::read_text(file()), c.text);
    }
    // The parse error names the place.
    write("{\"version\": 21,\n  \"values\": {,}}");
    auto parse = store().load(config_dir());
    EXPECT_NE(parse.error().message.find("line 2, column"), std::string::npos) << parse.error().message;
}

TEST_F(SettingsStore, UnreadableFileIsAnErrorNotAMissingFile)
{
    // Taken for a missing file, this would lead the store to write its defaults there.
    fs::create_directories(file());
    auto document = store().load(config_dir());
    ASSERT_FALSE(document);
    EXPECT_EQ(document.error().message, "Failed to read settings: Is a directory (os error 21)");
    EXPECT_TRUE(fs::is_directory(file()));
}

TEST_F(SettingsStore, CurrentDocumentKeepsItsValuesAndLosesUnknownKeys)
{
    // The drill depth is checked for type but not for range, so 99 stays. The string "true" is no
    // boolean and falls back to false, and the list loses its items 5 and null. Unknown keys go
    // both inside `values` and beside it.
    write(R"({"version":21,"values":{"core.theme":"dark","nope.key":1,"core.navigatorDrillDepth":99,
        "core.discoveryBlacklist":["/a",5,null,"/b"],"core.showHidden":"true"},"extra":true})");
    auto document = load();
    EXPECT_EQ(document.values["core.theme"], "dark");
    EXPECT_FALSE(document.values.contains("nope.key"));
    EXPECT_EQ(document.values["core.navigatorDrillDepth"], 99.0);
    EXPECT_EQ(document.values["core.discoveryBlacklist"], Json::array({ "/a", "/b" }));
    EXPECT_EQ(document.values["core.showHidden"], false);
    auto disk = on_disk();
    EXPECT_EQ(disk["values"]["core.theme"], "dark");
    EXPECT_FALSE(disk["values"].contains("nope.key"));
    EXPECT_FALSE(disk.contains("extra"));
    EXPECT_EQ(store().read_string("core.theme"), "dark");
    // The typed readers do not convert: a boolean read as a string gives "", and a string read as
    // a boolean gives the caller's fallback.
    EXPECT_EQ(store().read_string("core.showHidden"), "");
    EXPECT_TRUE(store().read_bool("core.theme", true));
    EXPECT_TRUE(store().read_bool("not.a.key", true));
    // An unknown key answers null, not an error.
    EXPECT_EQ(store().load_value("not.a.key").value(), nullptr);
    EXPECT_EQ(store().load_value("core.theme").value(), "dark");
}

// Every older version is brought to 21: the step from 0 moves `theme` and `language`, the step from 16
// converts the group-by switch, every step fills what is missing.
TEST_F(SettingsStore, MigratesEveryOlderVersion)
{
    for (unsigned version = 0; version <= 21; ++version) {
        // Both names of the theme are present, so the result tells which step ran. From version 0
        // the move lets `theme` win over `core.theme`, giving "light"; from version 1 on `theme`
        // is just an unknown key and is dropped, giving "dark".
        Json values = {
            { "theme", "light" },
            { "core.theme", "dark" },
            { "core.navigatorGroupByType", true },
            { "power.shortcutGuideEnabled", false },
        };
        write(qf::dump_compact(Json { { "version", version }, { "values", values } }));
        auto document = load();
        SCOPED_TRACE(version);
        EXPECT_EQ(document.version, 21u);
        EXPECT_EQ(document.values.size(), 79u);
        EXPECT_FALSE(document.values.contains("theme"));
        EXPECT_EQ(document.values["core.theme"], version == 0 ? "light" : "dark");
        // Only a start at exactly 16 gives "type". From below 16, an earlier step has already
        // filled in "none" and the conversion leaves an existing value alone; from above 16, the
        // conversion no longer runs.
        EXPECT_EQ(document.values["core.navigatorGroupBy"], version == 16 ? "type" : "none");
        EXPECT_EQ(document.values["core.navigatorGroupByType"], true);
        EXPECT_EQ(document.values["power.shortcutGuideEnabled"], false);
        EXPECT_EQ(on_disk()["version"], 21);
    }
}

TEST_F(SettingsStore, LegacyFlatDocuments)
{
    struct Case {
        std::string text;
        std::string key;
        Json expected;
    };
    // An unusable `language` gives "en", whereas an absent one gives the default "system". "Dark"
    // is refused because enum values match by case. In the last row `values` has no `version`
    // beside it, so the document counts as flat, `values` is an unknown key and the theme inside
    // it is lost.
    std::vector<Case> const cases {
        { R"({"theme":"dark"})", "core.theme", "dark" },
        { R"({"theme":"Dark"})", "core.theme", "system" },
        { R"({"theme":"light","theme":"dark"})", "core.theme", "dark" },
        { R"({"version":"x","theme":"dark"})", "core.theme", "dark" },
        { R"({"language":"de"})", "core.language", "de" },
        { R"({"language":{"locale":"ja"}})", "core.language", "ja" },
        { R"({"language":5})", "core.language", "en" },
        { R"({"language":{"locale":5}})", "core.language", "en" },
        { R"({"core.theme":"light"})", "core.language", "system" },
        // `version` counts over `__schemaVersion`; either is taken only as a non-negative integer.
        { R"({"__schemaVersion":16,"version":5,"core.navigatorGroupByType":true})", "core.navigatorGroupBy",
            "none" },
        { R"({"__schemaVersion":16,"version":"5","core.navigatorGroupByType":true})", "core.navigatorGroupBy",
            "type" },
        { R"({"version":16,"core.navigatorGroupByType":"true"})", "core.navigatorGroupBy", "none" },
        { R"({"version":16,"core.navigatorGroupBy":"size","core.navigatorGroupByType":true})",
            "core.navigatorGroupBy", "size" },
        { R"({"values":{"core.theme":"dark"}})", "core.theme", "system" },
    };
    for (auto const& c : cases) {
        write(c.text);
        auto document = load();
        EXPECT_EQ(document.values[c.key], c.expected) << c.text;
        // These names only steer the reading and must not survive as settings.
        for (auto const& legacy : { "theme", "language", "version", "__schemaVersion", "values" })
            EXPECT_FALSE(document.values.contains(legacy)) << c.text;
    }
}

TEST_F(SettingsStore, UnchangedDocumentIsNotRewritten)
{
    // Two saves have to pass before the document is stable: the defaults with the integer 2, then
    // the same with 2.0.
    load();
    struct stat before { };
    ASSERT_EQ(::stat(file().c_str(), &before), 0);
    load(); // turns the integer drill depth into 2.0
    load();
    struct stat first { };
    ::stat(file().c_str(), &first);
    load();
    struct stat second { };
    ::stat(file().c_str(), &second);
    // A save that swaps in a new file shows in the inode, one that writes in place shows in the
    // time, so the pair covers both ways of saving.
    EXPECT_EQ(first.st_ino, second.st_ino);
    EXPECT_EQ(first.st_mtim.tv_nsec, second.st_mtim.tv_nsec);
}

TEST_F(SettingsStore, PatchMergesNormalisesAndRunsTheListenersOfItsKeys)
{
    std::vector<std::string> calls;
    SettingsListeners listeners;
    listeners.on_saved(
        "core.discoveryBlacklist", [&](SavedSettings const&) { calls.push_back("blacklist"); });
    listeners.on_saved("core.projectsRoot", [&](SavedSettings const&) { calls.push_back("projects"); });
    // The listener gets the patched value as it was given, or nothing when the patch resets the
    // key with null. Its own read already finds the new value, so listeners run after the change
    // is in effect.
    listeners.on_gateway_url([&](std::optional<std::string> const& url) {
        calls.push_back("gateway:" + url.value_or("<none>"));
        // A listener may read settings: the store's lock is not held.
        calls.push_back("read:" + store().read_string("power.zoltGatewayUrl"));
    });
    listeners.on_knowledge_service(
        [&](std::optional<std::string> const& url, std::optional<std::string> const& token) {
            calls.push_back("knowledge:" + url.value_or("<none>") + "|" + token.value_or("<none>"));
        });

    // An empty patch still answers the full document, but runs no listener.
    auto empty = store().apply_patch({}, listeners);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(empty->values.size(), 79u);

    // A patch is normalised, not migrated: `theme` is dropped without moving to `core.theme`, and
    // the group-by switch leaves `core.navigatorGroupBy` at "none". A string given for the list
    // becomes the empty list, while the URL keeps its spaces.
    auto saved = store().apply_patch(
        { { "power.zoltGatewayUrl", " http://h:1/ " }, { "theme", "dark" }, { "core.projectsRoot", "/p" },
            { "core.discoveryBlacklist", "notalist" }, { "core.navigatorGroupByType", true } },
        listeners);
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(saved->values["power.zoltGatewayUrl"], " http://h:1/ ");
    EXPECT_EQ(saved->values["core.theme"], "system");
    EXPECT_FALSE(saved->values.contains("theme"));
    EXPECT_EQ(saved->values["core.discoveryBlacklist"], Json::array());
    EXPECT_EQ(saved->values["core.navigatorGroupBy"], "none");
    // The gateway stands first in the patch yet is called last, so the order is not that of the
    // patch's text. The blacklist listener runs although its value was refused; the knowledge
    // listener stays silent, as neither of its keys was patched.
    EXPECT_EQ(calls,
        (std::vector<std::string> {
            "blacklist", "projects", "gateway: http://h:1/ ", "read: http://h:1/ " }));
    EXPECT_EQ(on_disk()["values"], document_to_json(*saved)["values"]);

    calls.clear();
    // Null puts the default back into the document, but the listener is told that no value is set.
    auto reset = store().apply_patch({ { "power.zoltGatewayUrl", nullptr } }, listeners);
    EXPECT_EQ(reset->values["power.zoltGatewayUrl"], "http://127.0.0.1:18787");
    EXPECT_EQ(calls[0], "gateway:<none>");

    calls.clear();
    // Patching the token alone still hands over the URL, here the default, so the listener gets
    // both together.
    ASSERT_TRUE(store().apply_patch({ { "power.zoltKnowledgeServiceToken", "tok" } }, listeners));
    EXPECT_EQ(calls, (std::vector<std::string> { "knowledge:http://127.0.0.1:18790|tok" }));
}

TEST_F(SettingsStore, ConcurrentPatchesAreNeverLost)
{
    // The names must be ones the schema has a row for, since a load drops unknown keys.
    std::vector<std::string> const tools { "vscode", "cursor", "trae", "qoder", "qwenwork", "sublime",
        "notepadpp", "windsurf", "idea", "pycharm", "webstorm", "sevenzip", "chrome", "edge", "vlc" };
    std::vector<std::thread> threads;
    for (auto const& tool : tools) {
        // Loading, merging and saving must form one locked step. If two patches loaded the same
        // document, the one that saved last would drop the other's path. The read beside them
        // checks that readers can run at the same time.
        threads.emplace_back([this, tool] {
            auto saved = store().apply_patch({ { "core.openTool." + tool + ".path", "/opt/" + tool } });
            EXPECT_TRUE(saved);
            (void)store().read_bool("core.showHidden", false);
        });
    }
    for (auto& thread : threads)
        thread.join();
    auto document = load();
    for (auto const& tool : tools)
        EXPECT_EQ(document.values["core.openTool." + tool + ".path"], "/opt/" + tool);
}

TEST_F(SettingsStore, CredentialsAreNeverStoredInTheClear)
{
    ASSERT_TRUE(store().apply_patch(
        { { "power.sttApiKey", "sk-live-123" }, { "power.zoltKnowledgeSecretAgentToken", "agent-456" } }));
    auto text = qf::test::read_text(file());
    EXPECT_EQ(text.find("sk-live-123"), std::string::npos);
    EXPECT_EQ(text.find("agent-456"), std::string::npos);
    // The prefix marks the protected form, which lets a load tell it from a clear value such as
    // the one planted below.
    EXPECT_TRUE(on_disk()["values"]["power.sttApiKey"].get<std::string>().starts_with("qfd-protected:v1:"));
    EXPECT_EQ(on_disk()["values"]["power.zoltKnowledgeServiceToken"], ""); // empty stays empty

    auto key = secret_key_path().value();
    EXPECT_EQ(key.parent_path(), root() / "data" / "com.quenfold.app");
    struct stat info { };
    ASSERT_EQ(::stat(key.c_str(), &info), 0);
    // Only the owner may read or write the key, since it opens the stored secrets.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    EXPECT_EQ(load().values["power.sttApiKey"], "sk-live-123");
    EXPECT_EQ(store().read_string("power.zoltKnowledgeSecretAgentToken"), "agent-456");
    // An unchanged value keeps its stored bytes.
    EXPECT_EQ(qf::test::read_text(file()), text);

    // A clear value from an older file is read as it is and stored protected by the next load.
    auto values = on_disk();
    values["values"]["power.zoltKnowledgeServiceToken"] = "plain-token";
    write(qf::dump_pretty(values));
    EXPECT_EQ(load().values["power.zoltKnowledgeServiceToken"], "plain-token");
    EXPECT_EQ(qf::test::read_text(file()).find("plain-token"), std::string::npos);

    // Without the key (another account's file) the protected text is kept, never dropped or re-wrapped.
    auto stored = on_disk()["values"]["power.sttApiKey"];
    // The same store lives on after the removal, so the load has to notice that the key is gone.
    // The caller then sees the protected text itself, not an empty value that a later save could
    // store over it.
    fs::remove(key);
    EXPECT_EQ(load().values["power.sttApiKey"], stored);
    EXPECT_EQ(on_disk()["values"]["power.sttApiKey"], stored);
}

TEST_F(SettingsStore, PackSecretsAreStoredProtectedAndStaySoWhileThePackIsOff)
{
    SettingDefinition token;
    token.key = "ext.pack.token";
    token.default_value = "";
    token.secret = true;
    // The overlay is replaced as a whole: a row left out of the next call is gone.
    store().replace_overlay({ { token.key, token } });
    ASSERT_TRUE(store().apply_patch({ { "ext.pack.token", "tok-789" } }));
    EXPECT_EQ(qf::test::read_text(file()).find("tok-789"), std::string::npos);
    EXPECT_TRUE(on_disk()["values"]["ext.pack.token"].get<std::string>().starts_with("qfd-protected:v1:"));
    EXPECT_EQ(load().values["ext.pack.token"], "tok-789");

    // At the next start the loads before the packs answer the plain value and keep the file protected; so
    // does a save while the pack is installed but not enabled.
    store().replace_overlay({});
    // Replays a start: no pack rows yet, and the store told to wait for them. This has to follow
    // replace_overlay, because that call ends the waiting.
    store().await_overlay();
    // No row marks the key as secret at this point, yet the stored text is still recognised and
    // opened.
    EXPECT_EQ(store().read_string("ext.pack.token"), "tok-789");
    // The second argument names keys to keep although no row describes them. Without it, saving
    // the theme would drop the token as unknown.
    store().replace_overlay({}, { "ext.pack.token" });
    ASSERT_TRUE(store().apply_patch({ { "core.theme", "dark" } }));
    EXPECT_EQ(qf::test::read_text(file()).find("tok-789"), std::string::npos);
    store().replace_overlay({ { token.key, token } });
    EXPECT_EQ(load().values["ext.pack.token"], "tok-789");

    // A string row that is not secret stays plain.
    SettingDefinition url = token;
    url.key = "ext.pack.url";
    url.secret = false;
    store().replace_overlay({ { token.key, token }, { url.key, url } });
    ASSERT_TRUE(store().apply_patch({ { "ext.pack.url", "http://127.0.0.1:9" } }));
    EXPECT_EQ(on_disk()["values"]["ext.pack.url"], "http://127.0.0.1:9");
}

TEST_F(SettingsStore, OverlayDefinitionsAndTheirValues)
{
    SettingDefinition color;
    color.key = "ext.pack.color";
    color.value_kind = SettingValueKind::Enum;
    color.enum_values = std::vector<std::string> { "red", "blue" };
    color.default_value = "red";
    // A pack row that claims a built-in key and allows only "red" and "blue".
    SettingDefinition theme = color;
    theme.key = "core.theme";
    store().replace_overlay({ { color.key, color }, { theme.key, theme } });

    auto schema = store().host_schema();
    // 79 built-in rows plus the colour make 80: the pack's row for `core.theme` is passed over,
    // which is why "dark" is accepted below although that row does not list it.
    ASSERT_EQ(schema.size(), 80u);
    EXPECT_EQ(schema.back().key, "ext.pack.color");
    ASSERT_TRUE(store().apply_patch({ { "ext.pack.color", "blue" }, { "core.theme", "dark" } }));
    EXPECT_EQ(load().values["ext.pack.color"], "blue");
    EXPECT_EQ(load().values["core.theme"], "dark");

    // At the next start, the loads that come before the packs keep the pack's value in the file.
    store().replace_overlay({});
    // Without the waiting, the next load would drop the colour as unknown and save the file
    // without it.
    store().await_overlay();
    EXPECT_EQ(load().values["ext.pack.color"], "blue");
    EXPECT_EQ(on_disk()["values"]["ext.pack.color"], "blue");
    store().replace_overlay({ { color.key, color } });
    EXPECT_EQ(load().values["ext.pack.color"], "blue");
    // A pack that is no longer enabled loses its values.
    store().replace_overlay({});
    // No row and no waiting any more, so the same load now removes the key. An empty overlay set
    // before the packs are known would cost the user their values.
    EXPECT_FALSE(load().values.contains("ext.pack.color"));
}

TEST_F(SettingsStore, EachStoreKeepsItsOwnPackSettings)
{
    SettingDefinition color;
    color.key = "ext.pack.color";
    color.default_value = "red";
    // Both stores work on the same settings file, so only their pack rows can tell them apart.
    Store other(qf::platform::platform_adapter());
    other.replace_overlay({ { color.key, color } });
    EXPECT_EQ(other.defaults().values["ext.pack.color"], "red");
    EXPECT_FALSE(store().defaults().values.contains("ext.pack.color"));
    ASSERT_TRUE(other.apply_patch({ { "ext.pack.color", "blue" } }));
    EXPECT_EQ(other.load(config_dir())->values["ext.pack.color"], "blue");
    // Only the store that awaits its packs keeps the values of keys it does not know.
    store().await_overlay();
    // The value saved by the other store arrives here through the shared file.
    EXPECT_EQ(load().values["ext.pack.color"], "blue");
    EXPECT_FALSE(other.keeps_unknown());
}

} // namespace

TEST_F(SettingsStore, SessionAdjustmentsAreAnsweredButNeverSaved)
{
    // This session's host has no display and no tray host: "tray" and "openWithDialog" are not on offer now.
    qf::test::FakeHostInfo session;
    // Starts from the real host's record and turns off just the two abilities under test, so the
    // other rows behave as usual.
    session.capability_record = qf::platform::platform_adapter().capabilities();
    session.capability_record->system_tray = false;
    session.capability_record->native_open_with_dialog = false;
    use_host(session);
    write(
        R"({"version":21,"values":{"core.closeBehavior":"tray","core.fileDoubleClickAction":"openWithDialog"}})");
    auto document = load();
    EXPECT_EQ(document.values["core.closeBehavior"], "ask");
    EXPECT_EQ(document.values["core.fileDoubleClickAction"], "systemDefault");
    EXPECT_EQ(on_disk()["values"]["core.closeBehavior"], "tray");
    EXPECT_EQ(on_disk()["values"]["core.fileDoubleClickAction"], "openWithDialog");
    // Setting another key keeps them; setting them now is checked against what this session offers.
    auto saved = store().apply_patch({ { "core.theme", "dark" } });
    // The merge starts from the stored values, not from the answered ones. Otherwise saving the
    // theme would write "ask" over "tray".
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->values["core.closeBehavior"], "ask");
    EXPECT_EQ(on_disk()["values"]["core.closeBehavior"], "tray");
    EXPECT_EQ(on_disk()["values"]["core.fileDoubleClickAction"], "openWithDialog");
    EXPECT_EQ(on_disk()["values"]["core.theme"], "dark");
    // Naming the key makes it a new choice: "tray" is not on offer, so "ask" is stored and the
    // earlier "tray" is gone.
    ASSERT_TRUE(store().apply_patch({ { "core.closeBehavior", "tray" } }));
    EXPECT_EQ(on_disk()["values"]["core.closeBehavior"], "ask");
}

namespace {

// A host that counts the reads of its capabilities that probe the desktop (loading its libraries).
class ProbeCountingHost final : public qf::platform::HostInfo {
public:
    std::optional<std::filesystem::path> home_dir() const override { return std::nullopt; }
    // Builds on the probe-free record, so the two differ at most in the tray and the shell icons,
    // and counts each call.
    qf::platform::PlatformCapabilities capabilities() const override
    {
        ++probed;
        auto c = capabilities_without_probes();
        c.system_tray = true;
        c.shell_icons = true;
        return c;
    }
    qf::platform::PlatformCapabilities capabilities_without_probes() const override
    {
        // Open-with support is set here without counting, so a row that depends on it can be
        // answered without a probe.
        auto c = qf::platform::platform_adapter().capabilities_without_probes();
        c.native_open_with_dialog = true;
        return c;
    }
    bool adjusts_main_window_at_setup() const override { return false; }
    std::string python_command() const override { return "python3"; }
    std::string node_command() const override { return "node"; }
    // Mutable because the counting happens in a const method. An atomic cannot be copied, so the
    // count read by the test is the one on the object the store was given.
    mutable std::atomic<int> probed { 0 };
};

} // namespace

TEST_F(SettingsStore, OneSettingIsReadWithoutProbingTheDesktopUnlessItsRowNeedsIt)
{
    ProbeCountingHost host;
    use_host(host);
    // The theme of 7 has the wrong type, so its row has to reach the default by both ways of
    // reading.
    write(
        R"({"version":21,"values":{"core.closeBehavior":"tray","core.fileDoubleClickAction":"openWithDialog",)"
        R"("core.discoveryBlacklist":["/x"],"core.theme":7}})");
    struct Case {
        char const* key;
        bool probes;
    };
    // Only `core.closeBehavior` depends on the tray, which this host sets in its probing call. The
    // open-with action depends on an ability known without probing, and an unknown key has no row
    // to check.
    for (auto const& c : { Case { "core.discoveryBlacklist", false },
             Case { "core.fileDoubleClickAction", false }, Case { "core.theme", false },
             Case { "not.a.key", false }, Case { "core.closeBehavior", true } }) {
        // Reset for each row, because the full load at the end of the row before may probe as
        // well.
        host.probed = 0;
        auto value = store().load_value(c.key);
        ASSERT_TRUE(value.has_value()) << c.key;
        EXPECT_EQ(host.probed > 0, c.probes) << c.key;
        // The value the whole document answers.
        auto whole = load().values;
        // `whole` is a named copy so that the iterator has a living map to point into. A key the
        // document lacks is compared with null.
        auto found = whole.find(c.key);
        EXPECT_EQ(*value, found == whole.end() ? Json(nullptr) : found->second) << c.key;
    }
    // Checked outright as well, since the comparison in the loop would pass if both ways of
    // reading were wrong alike.
    EXPECT_EQ(store().load_value("core.closeBehavior").value(), "tray");
    EXPECT_EQ(store().load_value("core.discoveryBlacklist").value(), Json::array({ "/x" }));
}
