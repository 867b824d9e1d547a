#include "extension_host/pack_fs.h"
#include "kill_round.h"
#include "pack_fixture.h"

#include <gtest/gtest.h>

namespace qf::test {
namespace {

namespace fs = std::filesystem;

// Installs and uninstalls of a pack of many files, each killed at another point of its progress.
class PackKills : public IsolatedTest {
protected:
    static constexpr size_t FILES = 600; // besides pack.json
    fs::path packs_dir() const { return config_dir() / "feature-packs"; }
    fs::path archive() const { return root() / "big.zip"; }

    void SetUp() override
    {
        IsolatedTest::SetUp();
        std::vector<ZipItem> items { { "big/pack.json", pack_json("big.pack", R"(["uiCommands"])") } };
        for (size_t i = 0; i < FILES; ++i)
            items.push_back({ "big/part" + std::to_string(i % 12) + "/f" + std::to_string(i) + ".txt",
                std::string(512, 'x') });
        make_zip(archive(), items);
    }

    void install_enabled() const
    {
        auto installed
            = run_headless("extension_host_install_pack", { { "sourcePath", archive().string() } });
        ASSERT_TRUE(installed) << installed.error().message;
        ASSERT_EQ((*installed)["success"], true) << installed->dump();
        ASSERT_TRUE(
            run_headless("extension_host_set_pack_enabled", { { "id", "big.pack" }, { "enabled", true } }));
    }
};

TEST_F(PackKills, AKilledInstallOrUninstallLeavesTheWholePackOrNoneAndNoWorkingName)
{
    constexpr int ROUNDS = 24;
    int killed = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        bool uninstall = round % 2 == 1;
        bool reinstall = round % 4 == 2;
        if (uninstall || reinstall)
            install_enabled();
        else
            fs::remove_all(packs_dir());
        auto before = count_files(packs_dir());
        // The moment: so much of the work done, a different share each round.
        size_t step = FILES * (1 + round / 2 % 12) / 13;
        std::function<bool()> moment = uninstall
            ? std::function<bool()>([&] { return count_files(packs_dir()) + step <= before; })
            : std::function<bool()>([&] { return count_files(packs_dir()) >= before + step; });
        auto outcome = uninstall
            ? run_and_kill_when("extension_host_uninstall_pack", { { "id", "big.pack" } }, moment)
            : run_and_kill_when(
                "extension_host_install_pack", { { "sourcePath", archive().string() } }, moment);
        killed += outcome == KillOutcome::Killed;

        // The next start.
        auto listed = run_headless("extension_host_list_packs");
        ASSERT_TRUE(listed) << listed.error().message;
        for (auto const& pack : *listed) {
            EXPECT_NE(pack["state"], "crashed") << "round " << round << ": " << pack.dump();
            EXPECT_EQ(count_files(pack["installPath"].get<std::string>()), FILES + 1)
                << "round " << round << ": a part of the pack is listed as " << pack["state"];
        }
        if (listed->empty()) {
            EXPECT_FALSE(fs::exists(packs_dir() / "big.pack")) << "round " << round;
        }
        EXPECT_EQ(dot_names(packs_dir()), std::vector<std::string> {}) << "round " << round;
    }
    // Most runs were cut short rather than finishing before the moment came.
    EXPECT_GT(killed, ROUNDS / 2);
}

// Enables and disables of a pack that declares a service, each killed at another moment: as soon as the
// state file shows the switch, as soon as the pack's dependency record has come or gone, or at the first of
// the two. The next start has the record exactly while the pack is enabled.
class PackSwitchKills : public IsolatedTest { };

TEST_F(PackSwitchKills, AKilledSwitchNeverLeavesTheStateAndTheRecordApart)
{
    constexpr int ROUNDS = 30;
    auto packs = config_dir() / "feature-packs";
    make_pack_folder(packs / "svc",
        pack_json(
            "svc.pack", R"(["spawnSidecar"])", R"({"sidecars":[{"id":"s","command":"run","args":[]}]})"));
    auto record = config_dir() / "managed-dependencies" / "svc.pack.json";
    // Whether the state file holds the pack with this switch.
    auto file_says = [&](bool on) {
        auto state = extension_host::read_pack_state(packs);
        return state && state->enabled.contains("svc.pack") && state->enabled.at("svc.pack") == on;
    };
    bool enabled = false;
    int killed = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        bool on = !enabled;
        std::function<bool()> moment;
        switch (round % 3) {
        case 0:
            moment = [&] { return file_says(on); };
            break;
        case 1:
            moment = [&] { return fs::exists(record) == on; };
            break;
        default:
            moment = [&] { return file_says(on) || fs::exists(record) == on; };
            break;
        }
        killed += run_and_kill_when(
                      "extension_host_set_pack_enabled", { { "id", "svc.pack" }, { "enabled", on } }, moment)
            == KillOutcome::Killed;

        // The next start.
        auto listed = run_headless("extension_host_list_packs");
        ASSERT_TRUE(listed) << listed.error().message;
        ASSERT_EQ(listed->size(), 1u) << listed->dump();
        enabled = (*listed)[0]["state"] == "enabled";
        EXPECT_EQ(fs::exists(record), enabled) << "round " << round << ": " << (*listed)[0].dump();
        EXPECT_EQ(file_says(true), enabled) << "round " << round;
    }
    EXPECT_GT(killed, ROUNDS / 2);
}

} // namespace
} // namespace qf::test
