/*
 * Follows one extension pack through install, enable, disable, uninstall and reinstall, using a
 * fresh qfd-ipc process for each command. Nothing can survive in memory between two steps, so
 * whatever a later step sees must have come from disk. The main concern is that a value the user
 * set for the pack outlives the times when the pack is disabled or gone and its setting is unknown
 * to the program.
 */
#include "common/json_full.h"
#include "common/process.h"
#include "pack_fixture.h"

#include <gtest/gtest.h>

using qf::Json;
namespace fs = std::filesystem;

namespace {

class PackHeadless : public qf::test::IsolatedTest {
protected:
    // One qfd-ipc run: a process start is a program start, so the packs are loaded afresh each time.
    qf::Result<Json> ipc(std::string const& name, Json const& args = Json::object())
    {
        qf::process::SpawnOptions options;
        options.argv = { (qf::test::build_bin_dir() / "qfd-ipc").string(), name, qf::dump_compact(args) };
        qf::process::RunOptions run;
        run.timeout = std::chrono::seconds(120);
        auto out = qf::process::run(options, run);
        if (!out)
            return out.error();
        // A command that fails ends the process with a failure status and its message on stderr,
        // which becomes the error here. The tests can then check command errors like those of a
        // direct call.
        if (!out->status.success())
            return qf::Error { out->err };
        auto value = qf::parse_json(out->out);
        if (!value)
            return qf::Error { "not JSON: " + out->out };
        return *value;
    }
};

} // namespace

// A pack's setting saved through the settings commands is still there after a restart, and the first
// settings read of a start already knows it.
TEST_F(PackHeadless, PackSettingSurvivesRestarts)
{
    auto zip = root() / "pack.zip";
    // The manifest lies one folder down in the archive, which the installer accepts. The two
    // config entries become the settings ext.demo.pack.endpoint and ext.demo.pack.port once the
    // pack is enabled.
    qf::test::make_zip(zip,
        { { "demo/pack.json",
            qf::test::pack_json("demo.pack", R"(["uiCommands"])",
                R"({"config":[{"id":"endpoint","title":"Endpoint","default":"https://a"},
                              {"id":"port","kind":"number","default":"8080"}],
                    "search":[{"id":"s","labelKey":"k","route":"/extensions"}]})") } });
    auto installed = ipc("extension_host_install_pack", { { "sourcePath", zip.string() } });
    ASSERT_TRUE(installed) << installed.error().message;
    ASSERT_EQ((*installed)["success"], true) << installed->dump();
    ASSERT_TRUE(ipc("extension_host_set_pack_enabled", { { "id", "demo.pack" }, { "enabled", true } }));
    auto set = ipc("settings_set", { { "patch", { { "ext.demo.pack.endpoint", "https://b" } } } });
    ASSERT_TRUE(set) << set.error().message;
    EXPECT_EQ((*set)["values"]["ext.demo.pack.endpoint"], "https://b");
    // The manifest gives the default as the text "8080", and the setting's number kind turns it
    // into a number.
    EXPECT_EQ((*set)["values"]["ext.demo.pack.port"], 8080.0);
    // Each round is a new start. The second one shows that the first read did not itself drop or
    // rewrite the value.
    for (int start = 0; start < 2; ++start) {
        auto got = ipc("settings_get");
        ASSERT_TRUE(got) << got.error().message;
        EXPECT_EQ((*got)["values"]["ext.demo.pack.endpoint"], "https://b") << "start " << start;
    }
    // While the pack is disabled, saves of other settings keep its values for when it comes back.
    ASSERT_TRUE(ipc("extension_host_set_pack_enabled", { { "id", "demo.pack" }, { "enabled", false } }));
    ASSERT_TRUE(ipc("settings_set", { { "patch", { { "core.theme", "dark" } } } }));
    // Read straight from the file, because the disabled pack no longer declares the key: a save
    // that wrote just the known settings would lose it here.
    auto stored = Json::parse(qf::test::read_text(config_dir() / "settings.json"));
    EXPECT_EQ(stored["values"]["ext.demo.pack.endpoint"], "https://b") << stored.dump();
    ASSERT_TRUE(ipc("extension_host_set_pack_enabled", { { "id", "demo.pack" }, { "enabled", true } }));
    auto back = ipc("settings_get");
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)["values"]["ext.demo.pack.endpoint"], "https://b");
    EXPECT_EQ((*back)["values"]["core.theme"], "dark");

    auto status = ipc("extension_host_status");
    ASSERT_TRUE(status);
    EXPECT_EQ(qf::dump_compact(*status),
        R"({"apiVersion":"feature-pack.1","installedCount":1,"enabledCount":1,"crashedCount":0})");
    auto contributions = ipc("extension_host_list_contributions");
    ASSERT_TRUE(contributions);
    EXPECT_EQ((*contributions)["search"][0]["packName"], "Pack demo.pack");
    auto uninstalled = ipc("extension_host_uninstall_pack", { { "id", "demo.pack" } });
    ASSERT_TRUE(uninstalled) << uninstalled.error().message;
    // Success without a result is answered with a JSON null, which is a valid value and not an
    // error.
    EXPECT_EQ(*uninstalled, Json(nullptr));
    EXPECT_EQ(ipc("extension_host_list_packs").value(), Json::array());
    // Uninstalled, its values stay through other saves and starts, and its reinstall finds them.
    ASSERT_TRUE(ipc("settings_set", { { "patch", { { "core.theme", "light" } } } }));
    ASSERT_TRUE(ipc("settings_get"));
    auto again = ipc("extension_host_install_pack", { { "sourcePath", zip.string() } });
    ASSERT_TRUE(again) << again.error().message;
    ASSERT_TRUE(ipc("extension_host_set_pack_enabled", { { "id", "demo.pack" }, { "enabled", true } }));
    auto found = ipc("settings_get");
    ASSERT_TRUE(found);
    EXPECT_EQ((*found)["values"]["ext.demo.pack.endpoint"], "https://b");
    ASSERT_TRUE(ipc("extension_host_uninstall_pack", { { "id", "demo.pack" } }));
    // Leaving out the enabled argument must be refused with a message that names it, and not be
    // taken as false.
    auto bad = ipc("extension_host_set_pack_enabled", { { "id", "x" } });
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().message.find("enabled"), std::string::npos);
}
