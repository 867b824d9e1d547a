/*
 * Tests the pack host directly in this process: loading the packs folder, enabling, installing
 * from folders and archives, and uninstalling. Most tests lay out a packs folder, call reload to
 * act as a program start, change something through the host, and then compare the registry, the
 * settings schema and the files on disk. The file state.json holds which packs are enabled and
 * shares the folder with the packs, so many checks guard it against damage and name clashes.
 * Installs and uninstalls use dot-prefixed working names, which must be gone afterwards. Hooks
 * stand in for process and dependency handling.
 */
#include "common/process.h"
#include "extension_host/commands.h"
#include "extension_host/pack_fs.h"
#include "extension_host/registry.h"
#include "pack_fixture.h"
#include "settings/schema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace qf::extension_host;
using qf::Json;
using qf::test::make_pack_folder;
using qf::test::pack_json;
namespace fs = std::filesystem;

namespace {

class PackHost : public qf::test::PackHostTest {
protected:
    // Takes a new listing from the registry on each call, so the result reflects the latest
    // change. No value means that no pack is registered under the id.
    std::optional<PackStatus> status_of(std::string const& id)
    {
        for (auto const& status : registry().list_pack_statuses())
            if (status.id == id)
                return status;
        return std::nullopt;
    }
};

// Looks in the schema that includes the rows of enabled packs, so no value also means that the
// pack declaring the key is not enabled.
std::optional<qf::settings::SettingDefinition> schema_row(
    qf::settings::Store const& settings, std::string const& key)
{
    for (auto const& row : settings.host_schema())
        if (row.key == key)
            return row;
    return std::nullopt;
}

} // namespace

TEST_F(PackHost, LoadRegistersValidCrashedAndSkipsDotFoldersAndFiles)
{
    make_pack_folder(packs_dir() / "good", pack_json("a.good", R"(["ui_commands"])"));
    make_pack_folder(packs_dir() / ".hidden", pack_json("hidden"));
    make_pack_folder(packs_dir() / "perm", pack_json("perm", R"(["root"])"));
    fs::create_directories(packs_dir() / "empty");
    qf::test::write_text(packs_dir() / "notes.txt", "x");
    // The entry for ghost has no folder. It must neither create a status nor count as enabled,
    // which the count of 0 at the end confirms.
    qf::test::write_text(packs_dir() / "state.json", R"({"enabled":{"a.good":false,"ghost":true}})");
    reload();

    auto statuses = registry().list_pack_statuses();
    ASSERT_EQ(statuses.size(), 3u);
    EXPECT_EQ(statuses[0].id, "a.good");
    EXPECT_EQ(statuses[0].state, PackState::Disabled);
    EXPECT_EQ(statuses[0].install_path, (packs_dir() / "good").string());
    // Without a readable manifest the folder's name serves as both id and name, so the broken pack
    // can still be listed. The statuses come sorted by id: a.good, empty, perm.
    EXPECT_EQ(statuses[1].id, "empty");
    EXPECT_EQ(statuses[1].state, PackState::Crashed);
    EXPECT_EQ(statuses[1].version, "");
    EXPECT_TRUE(statuses[1].last_error->starts_with("Failed to read pack.json at "));
    EXPECT_EQ(*statuses[2].last_error,
        "Unknown permission 'root' (vNext allowlist: uiCommands, fsProvider, network, spawnSidecar)");

    auto json = pack_status_json(statuses[1]);
    // The expected start is exactly 60 characters long, so the comparison stops before the parts
    // that depend on the machine's paths.
    EXPECT_EQ(qf::dump_compact(json).substr(0, 60),
        R"({"id":"empty","name":"empty","version":"","state":"crashed",)");
    EXPECT_EQ(json["permissions"], Json::array());
    auto counts = registry().host_counts();
    // The installed count covers the disabled pack and the two crashed ones as well.
    EXPECT_EQ(counts.installed, 3u);
    EXPECT_EQ(counts.crashed, 2u);
    EXPECT_EQ(counts.enabled, 0u);
}

// A state file that cannot be parsed is kept aside and rebuilt from what of it still reads, so every pack
// loads; one that cannot be read stops the load and stays as it is.
TEST_F(PackHost, ADamagedStateFileIsKeptAsideAndRebuilt)
{
    make_pack_folder(packs_dir() / "p", pack_json("p"));
    make_pack_folder(packs_dir() / "q", pack_json("q"));
    // Finds the copies that a load has set aside. They are matched by prefix because the rest of
    // the name varies.
    auto asides = [&] {
        std::vector<fs::path> found;
        for (auto const& entry : fs::directory_iterator(packs_dir()))
            if (entry.path().filename().string().starts_with("state.json.damaged-"))
                found.push_back(entry.path());
        return found;
    };
    // One damaged text, the state each pack should get from it, and the exact file that the load
    // should write in its place.
    struct Case {
        std::string text;
        PackState p;
        PackState q;
        std::string rebuilt;
    };
    // Only complete entries with a boolean are rescued. An extra closing brace still leaves p as
    // true, the text "yes" for p is dropped while q keeps its false, and a value cut off after
    // "tr" gives nothing. A pack without an entry becomes Installed, which is not the same as
    // Disabled.
    for (auto const& c : std::vector<Case> {
             // An older writer's short state over a longer one.
             { R"({"enabled":{"p":true}}})", PackState::Enabled, PackState::Installed,
                 "{\n  \"enabled\": {\n    \"p\": true\n  }\n}" },
             { R"({"enabled":{"p":"yes","q":false}})", PackState::Installed, PackState::Disabled,
                 "{\n  \"enabled\": {\n    \"q\": false\n  }\n}" },
             { R"({"enabled":{"p":tr)", PackState::Installed, PackState::Installed,
                 "{\n  \"enabled\": {}\n}" },
             { "", PackState::Installed, PackState::Installed, "{\n  \"enabled\": {}\n}" },
             { "\xff{}", PackState::Installed, PackState::Installed, "{\n  \"enabled\": {}\n}" },
         }) {
        // Removes the copy from the round before, since the check below expects exactly one.
        for (auto const& aside : asides())
            fs::remove(aside);
        qf::test::write_text(packs_dir() / "state.json", c.text);
        testing::internal::CaptureStderr();
        reload();
        auto printed = testing::internal::GetCapturedStderr();
        ASSERT_EQ(registry().list_pack_statuses().size(), 2u) << c.text;
        EXPECT_EQ(status_of("p")->state, c.p) << c.text;
        EXPECT_EQ(status_of("q")->state, c.q) << c.text;
        // The load itself has already written the repaired file, before any pack is enabled or
        // disabled.
        EXPECT_EQ(qf::test::read_text(packs_dir() / "state.json"), c.rebuilt) << c.text;
        auto kept = asides();
        ASSERT_EQ(kept.size(), 1u) << c.text;
        // The copy must hold the damaged text byte for byte, even when that is empty or not valid
        // UTF-8.
        EXPECT_EQ(qf::test::read_text(kept[0]), c.text);
        EXPECT_NE(printed.find("kept as " + kept[0].string()), std::string::npos) << printed;
        // The repaired file must also take a change, so a damaged state does not block the user
        // after the load.
        ASSERT_TRUE(set_pack_enabled(host(), "p", true)) << c.text;
    }
    // Valid JSON without an "enabled" object counts as a state with no entries, so the packs load
    // as Installed.
    for (std::string text : { "{}", R"({"other":1})" }) {
        qf::test::write_text(packs_dir() / "state.json", text);
        reload();
        ASSERT_EQ(registry().list_pack_statuses().size(), 2u) << text;
        EXPECT_EQ(status_of("p")->state, PackState::Installed);
    }
    // A state file that cannot be read at all (a folder in its place) is not replaced.
    fs::remove(packs_dir() / "state.json");
    // Unlike the pack folder that a later test puts in this place and expects to be moved aside,
    // this folder holds no manifest, so it has to stay where it is.
    fs::create_directories(packs_dir() / "state.json" / "inside");
    reload();
    // The load ends before any pack is registered, so even the sound packs p and q are missing.
    EXPECT_TRUE(registry().list_pack_statuses().empty());
    EXPECT_FALSE(set_pack_enabled(host(), "p", true));
    EXPECT_TRUE(fs::is_directory(packs_dir() / "state.json" / "inside"));
}

// A state file damaged while the host runs (by hand, or by an older version's writer) is rebuilt at the
// next change from what the host knows, and the change goes through.
TEST_F(PackHost, AStateFileDamagedWhileRunningIsRebuiltAtTheNextChange)
{
    for (auto id : { "p", "q", "r" })
        make_pack_folder(packs_dir() / id, pack_json(id));
    reload();
    ASSERT_TRUE(set_pack_enabled(host(), "p", true));
    ASSERT_TRUE(set_pack_enabled(host(), "q", false));
    // The cut-off text holds no entries, so the values for p and q can only come from what the
    // running host still knows.
    qf::test::write_text(packs_dir() / "state.json", R"({"enabled":{)");
    testing::internal::CaptureStderr();
    auto enabled = set_pack_enabled(host(), "r", true);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(enabled) << enabled.error().message;
    // The new file joins the remembered p and q with the change just asked for. Writing r alone
    // would silently reset the other two at the next start.
    EXPECT_EQ(qf::test::read_text(packs_dir() / "state.json"),
        "{\n  \"enabled\": {\n    \"p\": true,\n    \"q\": false,\n    \"r\": true\n  }\n}");
    reload();
    EXPECT_EQ(status_of("r")->state, PackState::Enabled);
}

// What the user configured for a pack stays when the pack is uninstalled, through any later save of the
// settings and restarts, and its reinstall finds it; the secret stays protected and no file of the packs
// names it.
TEST_F(PackHost, AnUninstalledPacksSettingsStayForItsReinstall)
{
    // One plain setting with a default and one secret, so the test covers both ways of storing a
    // value.
    auto source = make_pack_folder(root() / "src",
        pack_json("t.pack", R"(["uiCommands"])",
            R"({"config":[{"id":"endpoint","default":"https://a"},{"id":"token","kind":"secret"}]})"));
    // Reads the settings anew from disk on each call. A failed load is recorded as a test failure
    // and gives an empty set, so the test can go on.
    auto values = [&] {
        auto loaded = settings().load(config_dir());
        EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error().message);
        return loaded ? loaded->values : qf::settings::SettingsValues {};
    };
    ASSERT_TRUE(install_pack_from_source(host(), source.string()).success);
    ASSERT_TRUE(set_pack_enabled(host(), "t.pack", true));
    ASSERT_TRUE(settings().apply_patch(
        { { "ext.t.pack.endpoint", Json("https://b") }, { "ext.t.pack.token", Json("s3cret-token") } }));
    ASSERT_TRUE(uninstall_pack(host(), "t.pack"));
    // Saving an unrelated setting while the pack is gone is the risky step: its keys are unknown
    // to the schema then, and a save that kept just known keys would drop them.
    ASSERT_TRUE(settings().apply_patch({ { "core.theme", Json("dark") } }));
    (void)values();
    reload(); // a restart
    (void)values();
    auto stored = qf::test::read_text(config_dir() / "settings.json");
    // The key's name remains in the file, but the secret's plain text must not appear there.
    EXPECT_NE(stored.find("ext.t.pack.token"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("s3cret"), std::string::npos);
    for (auto const& entry : fs::recursive_directory_iterator(packs_dir())) {
        if (!entry.is_regular_file())
            continue;
        EXPECT_EQ(qf::test::read_text(entry.path()).find("s3cret"), std::string::npos) << entry.path();
    }

    ASSERT_TRUE(install_pack_from_source(host(), source.string()).success);
    ASSERT_TRUE(set_pack_enabled(host(), "t.pack", true));
    // With the pack enabled again its keys are known again, and the secret comes back in readable
    // form.
    auto back = values();
    EXPECT_EQ(back["ext.t.pack.endpoint"], "https://b");
    EXPECT_EQ(back["ext.t.pack.token"], "s3cret-token");
    EXPECT_EQ(back["core.theme"], "dark");
}

// Checks the writer on its own, without a host or a registry around it.
TEST_F(PackHost, StateFileIsWrittenIndentedInIdOrder)
{
    // With no entries the "enabled" object is still written, so the file keeps the shape that a
    // load expects.
    EXPECT_EQ(pack_state_text({}), "{\n  \"enabled\": {}\n}");
    EXPECT_EQ(pack_state_text({ { { "b", false }, { "a", true } } }),
        "{\n  \"enabled\": {\n    \"a\": true,\n    \"b\": false\n  }\n}");
    ASSERT_TRUE(write_pack_state(packs_dir(), { { { "z", true } } }));
    // A write replaces the whole state and does not merge: z from the first call is gone after the
    // second.
    ASSERT_TRUE(write_pack_state(packs_dir(), { { { "y", false } } }));
    EXPECT_EQ(
        qf::test::read_text(packs_dir() / "state.json"), "{\n  \"enabled\": {\n    \"y\": false\n  }\n}");
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator(packs_dir()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string> { "state.json" }); // no staging or parked copy left
}

// Covers the way from a manifest to the two places where contributions show up: the reply for the
// user interface and the settings schema.
TEST_F(PackHost, EnablingServesSortedContributionsAndTheOverlay)
{
    // The items are listed out of order on purpose, some values carry outer spaces, and one
    // section claims a false packId. The later checks show what becomes of each.
    auto contributions_a = R"({
        "sideNav":[{"id":"z","labelKey":"k","to":"/a","order":5},{"id":"b","labelKey":"k","to":"/b","order":5}],
        "commands":[{"id":"c","labelKey":"k"}],
        "sidecars":[{"id":"s","command":"run","args":[]}],
        "config":[{"id":"port","kind":"number","default":" 42 ","order":2},
                  {"id":"flag","kind":"boolean","default":"yes","order":1,"settingKey":" shared.key "},
                  {"id":"theme","settingKey":"core.theme","title":"T"}],
        "search":[{"id":"s2","labelKey":"k","route":"/r2"},{"id":"s1","labelKey":"k","route":"/r1"}],
        "extensionsSections":[{"id":"x","labelKey":"k","entry":"builtin:knowledge","packId":"forged"}]})";
    // This pack also claims shared.key, but as a string. Its number default is too large for a
    // double, and its enum has no default.
    auto contributions_b = R"({"sideNav":[{"id":"a","labelKey":"k","to":"/c","order":-1}],
        "config":[{"id":"flag","kind":"string","settingKey":"shared.key"},
                  {"id":"mode","kind":"enum","enumValues":["a","b"]},{"id":"n","kind":"number","default":"1e400"},
                  {"id":"key","kind":"secret"}]})";
    make_pack_folder(
        packs_dir() / "a", pack_json("a.one", R"(["uiCommands","spawnSidecar"])", contributions_a));
    make_pack_folder(packs_dir() / "b", pack_json("b.two", "[]", contributions_b));
    make_pack_folder(packs_dir() / "c", pack_json("c.off", "[]", R"({"config":[{"id":"never"}]})"));
    reload();
    // With no pack enabled, each of the seven lists is still present and empty, so a reader need
    // not test for missing keys.
    EXPECT_EQ(qf::dump_compact(contributions_json(registry().snapshot_enabled_contributions())),
        R"({"sideNav":[],"routes":[],"commands":[],"sidecars":[],"config":[],"search":[],"extensionsSections":[]})");

    std::vector<std::string> registered;
    DependencyHooks hooks;
    // Records the pack's id instead of setting up dependencies, to show for which packs the host
    // calls the hook.
    hooks.register_pack
        = [&](fs::path const&, PackStatus const& status, PackDependencyPlan const&) -> qf::Result<void> {
        registered.push_back(status.id);
        return {};
    };
    host().dependencies = hooks;
    ASSERT_TRUE(set_pack_enabled(host(), "a.one", true));
    ASSERT_TRUE(set_pack_enabled(host(), "b.two", true));
    EXPECT_EQ(registered, std::vector<std::string> { "a.one" }); // only the pack with a sidecar

    auto reply = contributions_json(registry().snapshot_enabled_contributions());
    // Sorted by order and then by id, across packs: a has -1 and leads, while b and z share 5 and
    // fall back to their ids.
    EXPECT_EQ(reply["sideNav"][0]["id"], "a");
    EXPECT_EQ(reply["sideNav"][1]["id"], "b");
    EXPECT_EQ(reply["sideNav"][2]["id"], "z");
    // Side navigation items do not name their pack, whereas the search and section items further
    // down do.
    EXPECT_FALSE(reply["sideNav"][0].contains("packId"));
    EXPECT_FALSE(reply["commands"][0].contains("route"));
    // The manifest names no runtime for the sidecar, so the reply fills in "self".
    EXPECT_EQ(
        qf::dump_compact(reply["sidecars"][0]), R"({"id":"s","command":"run","args":[],"runtime":"self"})");
    // By order, then id, across packs: flag (b.two), key, mode, n, theme (all 0), flag (a.one, 1), port (2).
    std::vector<std::string> keys;
    for (auto const& row : reply["config"])
        keys.push_back(row["settingKey"].get<std::string>() + "@" + row["packName"].get<std::string>());
    // An entry without its own settingKey gets ext, the pack's id and its own id joined by dots,
    // as in ext.b.two.key. The settingKey " shared.key " has lost its outer spaces. Both packs'
    // rows for shared.key are listed, although the schema takes just one of them.
    EXPECT_EQ(keys,
        (std::vector<std::string> { "shared.key@Pack b.two", "ext.b.two.key@Pack b.two",
            "ext.b.two.mode@Pack b.two", "ext.b.two.n@Pack b.two", "core.theme@Pack a.one",
            "shared.key@Pack a.one", "ext.a.one.port@Pack a.one" }));
    EXPECT_EQ(reply["search"][0]["id"], "s1");
    EXPECT_EQ(reply["search"][0]["packId"], "a.one");
    // The manifest said "forged". The host writes in the real id, so a pack cannot pass off its
    // section as another pack's.
    EXPECT_EQ(reply["extensionsSections"][0]["packId"], "a.one");

    // The default " 42 " is trimmed and turned into a number.
    EXPECT_EQ(schema_row(settings(), "ext.a.one.port")->default_value, Json(42.0));
    EXPECT_TRUE(schema_row(settings(), "ext.a.one.port")->hidden);
    EXPECT_EQ(schema_row(settings(), "ext.a.one.port")->tier, qf::settings::SettingTier::Power);
    EXPECT_EQ(schema_row(settings(), "shared.key")->value_kind,
        qf::settings::SettingValueKind::Boolean); // a.one wins
    // For a boolean the default text "yes" counts as true.
    EXPECT_EQ(schema_row(settings(), "shared.key")->default_value, Json(true));
    // 1e400 does not fit into a double, so the default becomes 0 and not infinity, which JSON
    // could not express.
    EXPECT_EQ(schema_row(settings(), "ext.b.two.n")->default_value, Json(0));
    // A missing enum default becomes an empty text, not the first of the allowed values.
    EXPECT_EQ(schema_row(settings(), "ext.b.two.mode")->default_value, Json(""));
    EXPECT_TRUE(schema_row(settings(), "ext.b.two.key")->secret); // stored protected by the settings store
    EXPECT_FALSE(schema_row(settings(), "ext.b.two.mode")->secret);
    EXPECT_EQ(schema_row(settings(), "core.theme")->title, schema_row(settings(), "core.theme")->title);
    EXPECT_NE(schema_row(settings(), "core.theme")->title, "T"); // a built-in key keeps its own definition
    EXPECT_FALSE(schema_row(settings(), "ext.c.off.never"));

    auto status = qf::dump_compact(contributions_json(registry().snapshot_enabled_contributions()));
    ASSERT_TRUE(set_pack_enabled(host(), "a.one", false));
    // Disabling takes the pack's rows out of the schema at once, without a reload.
    EXPECT_FALSE(schema_row(settings(), "ext.a.one.port"));
    EXPECT_EQ(status_of("a.one")->state, PackState::Disabled);
    // A disabled pack is stored as false and its entry is not removed, so the next load can tell
    // it from a pack that was never enabled.
    EXPECT_EQ(qf::test::read_text(packs_dir() / "state.json"),
        "{\n  \"enabled\": {\n    \"a.one\": false,\n    \"b.two\": true\n  }\n}");
    reload();
    EXPECT_EQ(status_of("b.two")->state, PackState::Enabled);
    // The schema rows are built again from the saved state at load, with no call to enable the
    // pack.
    EXPECT_TRUE(schema_row(settings(), "ext.b.two.mode"));
}

TEST_F(PackHost, EnableRefusals)
{
    // A single brace is no valid JSON, so the pack loads as crashed under its folder's name.
    make_pack_folder(packs_dir() / "bad", "{");
    reload();
    EXPECT_EQ(set_pack_enabled(host(), "", true).error().message, "Unknown Feature Pack: ");
    EXPECT_EQ(set_pack_enabled(host(), "nope", false).error().message, "Unknown Feature Pack: nope");
    EXPECT_EQ(set_pack_enabled(host(), "bad", true).error().message,
        "Feature Pack 'bad' has no valid manifest and cannot be enabled");
    // Turning a pack off needs no manifest, so a broken one can still be disabled. Its error stays
    // visible, and enabling it is refused as before.
    ASSERT_TRUE(set_pack_enabled(host(), "bad", false));
    EXPECT_EQ(status_of("bad")->state, PackState::Disabled);
    EXPECT_TRUE(status_of("bad")->last_error);
    EXPECT_FALSE(set_pack_enabled(host(), "bad", true));
}

TEST_F(PackHost, InstallFromFolderSkipsLinksAndKeepsEnabledState)
{
    auto source = make_pack_folder(root() / "src" / "p", pack_json("p", "[]", R"({"config":[{"id":"c"}]})"));
    qf::test::write_text(source / "lib" / "code.js", "1");
    // Two links lead out of the source, one to a folder and one to a file. Copying through them
    // would bring foreign files into the pack.
    fs::create_directory_symlink("/etc", source / "etc-link");
    fs::create_symlink("/etc/passwd", source / "lib" / "passwd");
    auto first = install_pack_from_source(host(), source.string());
    ASSERT_TRUE(first.success) << *first.error;
    EXPECT_EQ(first.pack->state, PackState::Installed);
    EXPECT_EQ(first.pack->install_path, (packs_dir() / "p").string());
    EXPECT_TRUE(fs::exists(packs_dir() / "p" / "lib" / "code.js"));
    // symlink_status looks at the link itself. Plain exists would follow it, and would miss a
    // copied link whose target is absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(packs_dir() / "p" / "etc-link")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(packs_dir() / "p" / "lib" / "passwd")));
    EXPECT_TRUE(
        qf::dump_compact(install_result_json(first)).starts_with(R"({"success":true,"pack":{"id":"p",)"));

    ASSERT_TRUE(set_pack_enabled(host(), "p", true));
    // The same id with a new version makes the next install an update of the existing copy.
    qf::test::write_text(source / "pack.json", pack_json("p", "[]", "{}", "2.0.0"));
    auto second = install_pack_from_source(host(), source.string());
    ASSERT_TRUE(second.success);
    // A first install ends as Installed. This one replaces an enabled pack and so ends as Enabled,
    // with no second call to enable it.
    EXPECT_EQ(second.pack->state, PackState::Enabled);
    EXPECT_EQ(second.pack->version, "2.0.0");
    // The working copies made during the replacement use dot names, so none may be left.
    for (auto const& entry : fs::directory_iterator(packs_dir()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();

    // A folder source must hold pack.json directly. Unlike in an archive, a manifest one level
    // down is not looked for.
    auto nested = root() / "nested";
    make_pack_folder(nested / "inner", pack_json("q"));
    auto failed = install_pack_from_source(host(), nested.string());
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(*failed.error,
        "Failed to read pack.json at " + (nested / "pack.json").string()
            + ": No such file or directory (os error 2)");
    EXPECT_TRUE(qf::dump_compact(install_result_json(failed))
                    .starts_with(R"({"success":false,"pack":null,"error":)"));
    // The path is repeated exactly as given, with its trailing space, so the user can see why it
    // was not found.
    EXPECT_EQ(
        *install_pack_from_source(host(), "/no/such ").error, "Feature Pack source not found: /no/such ");
}

TEST_F(PackHost, InvalidManifestNeverTouchesThePacksFolder)
{
    auto source = make_pack_folder(
        root() / "s", pack_json("p", "[]", R"({"sidecars":[{"id":"s","command":"c","args":[]}]})"));
    auto result = install_pack_from_source(host(), source.string());
    // The sidecar needs a permission that the manifest does not ask for. This is found before any
    // copying, so not even the packs folder is created.
    EXPECT_EQ(*result.error, "sidecars declared but permission 'spawnSidecar' was not requested");
    EXPECT_FALSE(fs::exists(packs_dir()));
}

// An id that names the state file or a working name is refused before anything is copied, so the state
// file keeps working and other packs keep their enabled state across a restart.
TEST_F(PackHost, IdsOfTheHostsOwnFilesAreRefused)
{
    auto other = make_pack_folder(root() / "other", pack_json("other"));
    ASSERT_TRUE(install_pack_from_source(host(), other.string()).success);
    ASSERT_TRUE(set_pack_enabled(host(), "other", true));
    // These ids consist only of characters that the quoted pattern allows, so the pattern alone
    // would let them through. They would clash with the host's own files, be skipped as dot names
    // or look like working copies, and they are refused with the same message.
    for (std::string id :
        { "state.json", "state.json.lock", "uninstalled-settings.json", ".hidden", ".other.staging-1" }) {
        auto folder = make_pack_folder(root() / ("src-" + id), pack_json(id));
        auto zip = root() / ("src-" + id + ".zip");
        qf::test::make_zip(zip, { { "pack.json", pack_json(id) } });
        // Folder and archive are both tried, because each is a separate way in for the same id.
        for (auto const& source : { folder, zip }) {
            auto result = install_pack_from_source(host(), source.string());
            EXPECT_FALSE(result.success) << source;
            EXPECT_EQ(result.error.value_or(""),
                "Invalid Feature Pack id '" + id + "' (must match ^[A-Za-z0-9._-]+$)");
        }
        // The refused install must not have left a registration behind either.
        EXPECT_EQ(set_pack_enabled(host(), id, true).error().message, "Unknown Feature Pack: " + id);
    }
    EXPECT_TRUE(fs::is_regular_file(packs_dir() / "state.json"));
    // Besides the one sound pack there are only the state file and its lock. A copy made before
    // the id check would show up here.
    for (auto const& entry : fs::directory_iterator(packs_dir()))
        EXPECT_TRUE(entry.path().filename() == "other" || entry.path().filename() == "state.json"
            || entry.path().filename() == "state.json.lock")
            << entry.path();
    // Switching off and on again proves that the state file can still be written, and the reload
    // proves that it can be read.
    ASSERT_TRUE(set_pack_enabled(host(), "other", false));
    ASSERT_TRUE(set_pack_enabled(host(), "other", true));
    reload();
    ASSERT_TRUE(status_of("other"));
    EXPECT_EQ(status_of("other")->state, PackState::Enabled);
}

// A pack that an older installer put in the state file's place no longer stops every later load: it is
// moved aside whole and listed as a crashed pack that can be uninstalled.
TEST_F(PackHost, APackInTheStateFilesPlaceIsMovedAsideAtLoad)
{
    make_pack_folder(packs_dir() / "other", pack_json("other"));
    // A whole pack folder takes the name of the state file, so there is no state to read until the
    // folder is moved.
    make_pack_folder(packs_dir() / "state.json", pack_json("state.json"));
    qf::test::write_text(packs_dir() / "state.json" / "lib.js", "1");
    reload();
    auto statuses = registry().list_pack_statuses();
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0].id, "other");
    EXPECT_EQ(statuses[0].state, PackState::Installed);
    // The pack is listed under its new folder name, while its error quotes the id from the
    // manifest. The new name is what uninstall takes below.
    EXPECT_TRUE(statuses[1].id.starts_with("state.json.damaged-")) << statuses[1].id;
    EXPECT_EQ(statuses[1].state, PackState::Crashed);
    EXPECT_EQ(statuses[1].last_error.value_or(""),
        "Invalid Feature Pack id 'state.json' (must match ^[A-Za-z0-9._-]+$)");
    // The folder was renamed with its contents, so the user's files are still in it.
    EXPECT_EQ(qf::test::read_text(fs::path(statuses[1].install_path) / "lib.js"), "1");
    ASSERT_TRUE(set_pack_enabled(host(), "other", true));
    // With the name free again, the host can write a proper state file in its place.
    EXPECT_TRUE(fs::is_regular_file(packs_dir() / "state.json"));
    ASSERT_TRUE(uninstall_pack(host(), statuses[1].id));
    EXPECT_FALSE(fs::exists(statuses[1].install_path));
    reload();
    ASSERT_EQ(registry().list_pack_statuses().size(), 1u);
    // The saved state outlives the removal of the moved folder: the other pack is enabled after a
    // restart.
    EXPECT_EQ(registry().list_pack_statuses()[0].state, PackState::Enabled);
}

// A pack.json that is a FIFO is refused at once, by the installer and by the loader.
TEST_F(PackHost, AManifestThatIsNoRegularFileIsRefusedWithoutWaiting)
{
    // One folder is an install source and the other already lies among the packs, so both readers
    // of a manifest meet the FIFO.
    for (auto const& folder : { root() / "src", packs_dir() / "fifo" }) {
        fs::create_directories(folder);
        // Opening a FIFO for reading normally blocks until a writer comes, and none ever does
        // here. A reader that did not check the file's type would hang the test.
        ASSERT_EQ(::mkfifo((folder / "pack.json").c_str(), 0600), 0);
    }
    auto result = install_pack_from_source(host(), (root() / "src").string());
    EXPECT_EQ(result.error.value_or(""),
        "Failed to read pack.json at " + (root() / "src" / "pack.json").string() + ": not a regular file");
    reload();
    ASSERT_EQ(registry().list_pack_statuses().size(), 1u);
    EXPECT_EQ(registry().list_pack_statuses()[0].state, PackState::Crashed);
    EXPECT_EQ(registry().list_pack_statuses()[0].last_error.value_or(""),
        "Failed to read pack.json at " + (packs_dir() / "fifo" / "pack.json").string()
            + ": not a regular file");
}

TEST_F(PackHost, ArchivesFindTheirRootOneLevelDown)
{
    using qf::test::ZipItem;
    // An archive's items and the error they should cause.
    struct Case {
        std::vector<ZipItem> items;
        std::string error; // "" installs
    };
    // A manifest at the top wins over one below it. With none at the top, exactly one folder
    // directly below must have one: two are ambiguous, and a manifest two levels down is not
    // found. The entry ./one/readme.md counts as part of the folder one.
    Case const cases[] = {
        { { { "pack.json", pack_json("top") }, { "sub/pack.json", pack_json("sub") } }, "" },
        { { { "one/pack.json", pack_json("one") }, { "./one/readme.md", "r" } }, "" },
        { { { "a/pack.json", pack_json("a") }, { "b/pack.json", pack_json("b") } },
            "zip contains multiple pack.json roots" },
        { { { "a/b/pack.json", pack_json("deep") } }, "pack.json not found in zip" },
    };
    int n = 0;
    for (auto const& c : cases) {
        auto zip = root() / ("c" + std::to_string(n++) + ".zip");
        qf::test::make_zip(zip, c.items);
        auto result = install_pack_from_source(host(), zip.string());
        if (c.error.empty())
            EXPECT_TRUE(result.success) << (result.error ? *result.error : "");
        else
            EXPECT_EQ(result.error.value_or(""), c.error);
    }
    // The archive's own top folder is taken as the pack's root, so readme.md lies directly in the
    // installed pack.
    EXPECT_TRUE(fs::exists(packs_dir() / "one" / "readme.md"));
    qf::test::write_text(root() / "text.zip", "not a zip");
    EXPECT_TRUE(install_pack_from_source(host(), (root() / "text.zip").string())
                    .error->starts_with("Invalid Feature Pack zip "));
}

// Hostile archives are refused whole: nothing lands outside the packs folder, no extraction folder
// stays behind, and an installed pack of the same id is untouched.
TEST_F(PackHost, HostileArchivesAreRefusedAndLeaveNothing)
{
    using qf::test::ZipItem;
    // An installed copy must exist first, so the checks after each refusal can show that it
    // survived.
    auto installed = make_pack_folder(root() / "v1", pack_json("p", "[]", "{}", "1.0.0"));
    ASSERT_TRUE(install_pack_from_source(host(), installed.string()).success);
    auto outside = root() / "outside";
    fs::create_directories(outside);
    // At most 100 entries and 1 MiB of unpacked data, small enough for the tests to go over with
    // little data.
    host().limits = { 100, 1 << 20 };
    // The declared size goes to the archive builder. It is -1 in the cases that claim no false
    // size.
    struct Case {
        std::vector<ZipItem> items;
        long long declared;
        std::string error;
    };
    std::vector<ZipItem> many;
    // These 101 files and the manifest make 102 entries, the number that the expected message
    // quotes.
    for (int i = 0; i < 101; ++i)
        many.push_back({ "f" + std::to_string(i), "x" });
    many.push_back({ "pack.json", pack_json("p") });
    // Each archive also holds a valid manifest, so the refusal must come from the other entry.
    // Paths with ".." are refused even if they stay inside, as in a/../b.txt. The size limit is
    // checked both ways: big.bin holds five bytes but claims 3,000,000,000, while real.bin really
    // holds 2 MiB.
    Case const cases[] = {
        { { { "pack.json", pack_json("p") }, { "../outside/escaped", "x" } }, -1,
            "Unsafe zip entry path: ../outside/escaped" },
        { { { "pack.json", pack_json("p") }, { "a/../b.txt", "x" } }, -1,
            "Unsafe zip entry path: a/../b.txt" },
        { { { "pack.json", pack_json("p") }, { outside.string() + "/abs", "x" } }, -1,
            "Unsafe zip entry path: " + outside.string() + "/abs" },
        { { { "pack.json", pack_json("p") }, { "C:\\x", "x" } }, -1, "Unsafe zip entry path: C:\\x" },
        { { { "pack.json", pack_json("p") }, { "./", "", ZipItem::Kind::Folder } }, -1,
            "Unsafe zip entry path: ./" },
        { { { "pack.json", pack_json("p") }, { "up", outside.string(), ZipItem::Kind::Link, 0777 } }, -1,
            "Unsafe zip entry (symbolic link): up" },
        { { { "pack.json", pack_json("p") }, { "lib/up", "../../outside", ZipItem::Kind::Link, 0777 } }, -1,
            "Unsafe zip entry (symbolic link): lib/up" },
        { { { "pack.json", pack_json("p") }, { "big.bin", "small" } }, 3'000'000'000LL,
            "unpacks to more than" },
        { { { "pack.json", pack_json("p") }, { "real.bin", std::string(2 << 20, 'z') } }, -1,
            "unpacks to more than" },
        { many, -1, "has too many entries (102, at most 100)" },
    };
    int n = 0;
    for (auto const& c : cases) {
        auto zip = root() / ("h" + std::to_string(n++) + ".zip");
        qf::test::make_zip(zip, c.items, c.declared);
        auto result = install_pack_from_source(host(), zip.string());
        ASSERT_FALSE(result.success) << zip;
        EXPECT_NE(result.error->find(c.error), std::string::npos) << *result.error;
        // Checked after each archive, so a file that escaped is tied to the case that wrote it.
        EXPECT_TRUE(fs::is_empty(outside));
        for (auto const& entry : fs::directory_iterator(packs_dir()))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
        EXPECT_EQ(status_of("p")->version, "1.0.0");
        EXPECT_TRUE(fs::exists(packs_dir() / "p" / "pack.json"));
        EXPECT_TRUE(fs::exists(zip)); // the source archive is never changed
    }
}

// Only the owner's bits that the archive gives (always readable by the owner); a link that leads inside is
// left out, as a folder install leaves out links.
TEST_F(PackHost, ArchiveModesKeepOnlyTheOwnersBitsAndInnerLinksAreLeftOut)
{
    using qf::test::ZipItem;
    auto zip = root() / "modes.zip";
    // The run file carries set-user and set-group bits besides 0755, and ro is not writable. Both
    // links lead to files inside the pack, unlike the links in the test above, which get the whole
    // archive refused.
    qf::test::make_zip(zip,
        { { "pack.json", pack_json("m") }, { "bin/run", "#!/bin/sh\n", ZipItem::Kind::File, 06755 },
            { "ro", "x", ZipItem::Kind::File, 0444 }, { "bin/alias", "run", ZipItem::Kind::Link, 0777 },
            { "bin/up", "../ro", ZipItem::Kind::Link, 0777 } });
    auto installed = install_pack_from_source(host(), zip.string());
    ASSERT_TRUE(installed.success) << installed.error.value_or("");
    struct stat st;
    ASSERT_EQ(::stat((packs_dir() / "m" / "bin" / "run").c_str(), &st), 0);
    // From 06755 the special bits and those of group and others are removed, which leaves 0700. In
    // the same way 0444 becomes 0400 below.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat((packs_dir() / "m" / "ro").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0400u);
    // The install succeeds without the links, so they are skipped and not treated as an error.
    EXPECT_FALSE(fs::exists(fs::symlink_status(packs_dir() / "m" / "bin" / "alias")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(packs_dir() / "m" / "bin" / "up")));
}

TEST_F(PackHost, ArchiveInstallsOverACopyReplaceItWholeAndLeaveNoWorkingNames)
{
    // The unpacked folder itself becomes the pack's folder, at the top of the archive or one level down.
    host().kept_files["r"] = { "settings.json" };
    // The umask can only be read by setting it, so it is changed and put back at once.
    auto umask_now = ::umask(022);
    ::umask(umask_now);
    int n = 0;
    // Two installs of the same pack: the first archive has its files at the top, the second has
    // them in the folder r-1.0.
    for (std::string prefix : { "", "r-1.0/" }) {
        auto version = "1." + std::to_string(n);
        // The counter goes up here, after the version was made from it. In the first round the
        // version is 1.0 and n is 1 below, so settings.json is written once, after the first
        // install.
        auto zip = root() / ("r" + std::to_string(n++) + ".zip");
        qf::test::make_zip(zip,
            { { prefix + "pack.json", pack_json("r", "[]", "{}", version) },
                { prefix + "lib/v" + version + ".js", version } });
        auto installed = install_pack_from_source(host(), zip.string());
        ASSERT_TRUE(installed.success) << installed.error.value_or("");
        auto folder = packs_dir() / "r";
        if (n == 1)
            qf::test::write_text(folder / "settings.json", "{\"kept\":true}");
        EXPECT_EQ(status_of("r").value().version, version);
        std::vector<std::string> names;
        for (auto const& entry : fs::recursive_directory_iterator(folder))
            names.push_back(fs::relative(entry.path(), folder).string());
        std::sort(names.begin(), names.end());
        // After the second install lib/v1.0.js is gone, so the new copy was not laid over the old
        // one. Only settings.json, named in kept_files, is carried across.
        EXPECT_EQ(names,
            (std::vector<std::string> { "lib", "lib/v" + version + ".js", "pack.json", "settings.json" }));
        EXPECT_EQ(qf::test::read_text(folder / "settings.json"), "{\"kept\":true}");
        struct stat st;
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        // The folder gets the mode of an ordinary new folder, for example 0755 under a umask of
        // 022, and not the tighter mode that a private working folder might have.
        EXPECT_EQ(st.st_mode & 07777, 0777u & ~umask_now) << prefix;
        for (auto const& entry : fs::directory_iterator(packs_dir()))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
    }
}

TEST_F(PackHost, UninstallRemovesOnlyTheRegisteredFolder)
{
    auto keep = root() / "keep";
    qf::test::write_text(keep / "precious", "x");
    ASSERT_TRUE(install_pack_from_source(
        host(), make_pack_folder(root() / "s", pack_json("p", "[]", R"({"config":[{"id":"c"}]})")).string())
                    .success);
    // The link is added after the install, since an install would leave it out. Deleting the pack
    // must remove the link and not the files behind it.
    fs::create_directory_symlink(keep, packs_dir() / "p" / "link");
    ASSERT_TRUE(set_pack_enabled(host(), "p", true));
    EXPECT_TRUE(schema_row(settings(), "ext.p.c"));
    std::vector<std::string> unregistered;
    DependencyHooks hooks;
    // The hook records the call and then fails, to show that trouble in the dependency records
    // does not stop the uninstall.
    hooks.unregister_pack = [&](fs::path const&, std::string const& id) -> qf::Result<void> {
        unregistered.push_back(id);
        return qf::Error { "records locked" };
    };
    host().dependencies = hooks;
    ASSERT_TRUE(uninstall_pack(host(), "p"));
    EXPECT_FALSE(fs::exists(packs_dir() / "p"));
    EXPECT_TRUE(fs::exists(keep / "precious"));
    EXPECT_FALSE(status_of("p"));
    EXPECT_FALSE(schema_row(settings(), "ext.p.c"));
    EXPECT_EQ(unregistered, std::vector<std::string> { "p" });
    // The pack was enabled, so its entry had to be taken out of the state file.
    EXPECT_EQ(qf::test::read_text(packs_dir() / "state.json"), "{\n  \"enabled\": {}\n}");

    // A folder named like the id but registered for another pack is never removed.
    make_pack_folder(packs_dir() / "q", pack_json("other"));
    reload();
    // The call succeeds but removes nothing: the folder q holds a pack whose manifest names the id
    // other, so it does not belong to the id q.
    ASSERT_TRUE(uninstall_pack(host(), "q"));
    EXPECT_TRUE(fs::exists(packs_dir() / "q" / "pack.json"));
    // Such ids would lead to the packs folder itself or outside it if they were joined to its
    // path, so they are refused with an error.
    for (std::string id : { "", ".", "..", "a/b", "../keep" })
        EXPECT_EQ(uninstall_pack(host(), id).error().message, invalid_pack_id_message(id));
    // Uninstalling an unknown but valid id is a success, since the wanted result is already there.
    EXPECT_TRUE(uninstall_pack(host(), "never.installed"));
}

// The pack's process may take its time to end once told to stop: its files are removed only after it has
// ended, however long that takes (within a generous cap).
TEST_F(PackHost, UninstallWaitsForThePacksProcessToEnd)
{
    ASSERT_TRUE(
        install_pack_from_source(host(), make_pack_folder(root() / "s", pack_json("slow")).string()).success);
    auto ended = root() / "ended";
    auto started = root() / "started";
    // Ends a second after it is told to, leaving a mark as the last thing it does.
    qf::process::SpawnOptions slow;
    // The shell gets the two file names as $0 and $1. It sets its trap before it creates the
    // started file, so a signal sent after that file appears cannot end it early. The short sleeps
    // in the loop matter because a shell runs its trap only when the current command is done.
    slow.argv
        = { "sh", "-c", "trap 'sleep 1; : > \"$0\"; exit 0' TERM; : > \"$1\"; while :; do sleep 0.05; done",
              ended.string(), started.string() };
    auto child = qf::process::Child::spawn(slow);
    ASSERT_TRUE(child);
    // Waits for the started file for up to 1000 rounds of 10 ms, about ten seconds.
    for (int i = 0; i < 1000 && !fs::exists(started); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(started));
    auto identity = child->identity();
    DependencyHooks hooks;
    // The hook asks the process to stop and returns at once with its identity. Waiting for the end
    // is left to the uninstall, which is what the test is about.
    hooks.stop_pack_process
        = [&](fs::path const&, std::string const& id) -> std::optional<qf::process::ProcessIdentity> {
        EXPECT_EQ(id, "slow");
        ::kill(identity.pid, SIGTERM);
        return identity;
    };
    host().dependencies = hooks;
    ASSERT_TRUE(uninstall_pack(host(), "slow"));
    // It had ended (a zombie waiting for us) before the uninstall went on.
    EXPECT_TRUE(fs::exists(ended));
    EXPECT_FALSE(fs::exists(packs_dir() / "slow"));
    // The child is reaped only here, after the uninstall. Until then it remains as a zombie, so
    // the uninstall must count a zombie as ended or it would wait for its whole cap.
    auto status = child->wait();
    ASSERT_TRUE(status);
    // An exit status of 0 shows that the trap ran to its end and that the process was not killed
    // on the way.
    EXPECT_TRUE(status->success());
}

// What killed runs leave in the packs folder goes at the next load: a parked pack or state file goes back
// to its empty place, a folder being uninstalled takes its state entry with it, the rest is deleted. The
// working names of a running process stay.
TEST_F(PackHost, LoadClearsTheWorkingNamesOfProcessesThatAreGone)
{
    // Makes a process id that belongs to no running process. The child leaves through _exit, so it
    // does not run the test program's own exit handlers.
    pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        ::_exit(0);
    // Without this wait the child would stay as a zombie and its id would still be in use.
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    auto dead = std::to_string(gone);
    // The test's own id stands for a process that is still at work.
    auto live = std::to_string(::getpid());
    auto packs = packs_dir();
    make_pack_folder(packs / "kept", pack_json("kept"));
    // This parked copy has version 0.9.0 and its place is taken by kept, so it must be deleted.
    // The copy of back has no folder in its place and is moved there.
    make_pack_folder(packs / (".kept.parked-" + dead), pack_json("kept", "[]", "{}", "0.9.0"));
    make_pack_folder(packs / (".back.parked-" + dead), pack_json("back"));
    // An uninstall had begun for old, so the load has to finish it and not bring the pack back.
    make_pack_folder(packs / (".old.removing-" + dead), pack_json("old"));
    make_pack_folder(packs / (".half.staging-" + dead), pack_json("half"));
    make_pack_folder(packs / (".extract-" + dead + "-1700000000000") / "x", pack_json("x"));
    make_pack_folder(packs / (".mine.staging-" + live), pack_json("mine"));
    // There is no state.json, so this parked file becomes the state again. The .tmp file next to
    // it is cut off in the middle of writing and must not be used.
    qf::test::write_text(
        packs / (".state.json." + dead + ".parked"), R"({"enabled":{"old":true,"back":true}})");
    qf::test::write_text(packs / (".state.json." + dead + ".tmp"), R"({"enabled":{)");
    reload();

    std::vector<std::string> left;
    for (auto const& entry : fs::directory_iterator(packs))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    // Of the dot names only the one with the running process's id is left. It sorts first because
    // a dot comes before the letters.
    EXPECT_EQ(left,
        (std::vector<std::string> {
            ".mine.staging-" + live, "back", "kept", "state.json", "state.json.lock" }));
    // The restored state had entries for old and back. The one for old goes with its folder, and
    // back keeps its true and is enabled below.
    EXPECT_EQ(qf::test::read_text(packs / "state.json"), "{\n  \"enabled\": {\n    \"back\": true\n  }\n}");
    ASSERT_TRUE(status_of("back"));
    EXPECT_EQ(status_of("back")->state, PackState::Enabled);
    ASSERT_TRUE(status_of("kept"));
    // The copy in place wins over the parked 0.9.0.
    EXPECT_EQ(status_of("kept")->version, "1.0.0");
    EXPECT_FALSE(status_of("old"));
}
