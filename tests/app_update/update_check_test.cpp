/*
 * Checks the update check from the choice of sources up to the commands. The first tests call the
 * channel and selection functions directly with made-up timings. The others publish signed
 * manifests on two local servers, github and oss, and run check_update_worker with a given running
 * version, which decides the channel and so the sources asked. The last test goes through the
 * command table and records what reaches the tray. Feeds stay published until replaced, so within
 * a test the order of publishing and checking matters.
 */
#include "app/desktop.h"
#include "app/register_all.h"
#include "app_update/feeds.h"
#include "app_update/update_check.h"
#include "common/json_full.h"
#include "feed_fixture.h"
#include "ipc/command_table.h"
#include "update_test_support.h"

#include <gtest/gtest.h>

#include <future>

namespace qf::app_update {

namespace {

using test::FeedServer;

TEST(UpdateSources, FollowTheChannel)
{
    // The beta channel has a single source; the repository is not asked at all.
    auto beta = update_sources_for_channel("beta");
    ASSERT_EQ(beta.size(), 1u);
    EXPECT_EQ(beta[0].name, "oss");
    EXPECT_TRUE(beta[0].url.ends_with("/updates/quenfold/latest-beta.json"));
    // The channel name is matched exactly: "Beta", the empty text and an unknown name all get the
    // two stable sources, with github first.
    for (auto channel : { "stable", "Beta", "", "nightly" }) {
        auto sources = update_sources_for_channel(channel);
        ASSERT_EQ(sources.size(), 2u) << channel;
        EXPECT_EQ(sources[0].name, "github");
        EXPECT_TRUE(sources[0].url.ends_with("/releases/latest/download/latest.json"));
        EXPECT_EQ(sources[1].name, "oss");
        EXPECT_TRUE(sources[1].url.ends_with("/updates/quenfold/latest.json"));
    }
}

TEST(UpdateSources, SelectionPrefersAFastRepositoryThenTheFastestSource)
{
    struct Case {
        std::vector<FeedAttempt> attempts;
        std::optional<std::string> chosen;
    };
    // Each attempt is a name, the time taken in milliseconds and whether it succeeded. At 1201
    // github no longer wins by its place, so oss with 300 is taken. The time of a failed attempt
    // does not count: oss with 0 and false loses to github with 1500. With no success there is no
    // choice.
    Case const cases[] = {
        { { { "github", 1200, true } }, "github" },
        { { { "github", 1201, true }, { "oss", 300, true } }, "oss" },
        { { { "github", 1500, true }, { "oss", 1500, true } }, "github" }, // a tie: the earlier one
        { { { "github", 1500, true }, { "oss", 0, false } }, "github" },
        { { { "github", 0, false }, { "oss", 2000, true } }, "oss" },
        { { { "github", 0, false }, { "oss", 0, false } }, std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(select_update_source(c.attempts), c.chosen);
    // The message lists the attempted names in their order, joined by " / ".
    EXPECT_EQ(update_sources_unreachable_error({ { "github", 0, false }, { "oss", 0, false } }),
        "所有更新源都不可达（已尝试 github / oss）");
    EXPECT_EQ(update_sources_unreachable_error({ { "oss", 0, false } }), "所有更新源都不可达（已尝试 oss）");
}

class UpdateCheckTest : public test::UpdateFeedTest { };

TEST_F(UpdateCheckTest, FindsANewerVersionOnAFastRepository)
{
    publish_github(manifest_json("0.6.0"));
    // The mirror offers a higher version on purpose: the source is chosen by how it answers, not
    // by what it offers, so the result below is 0.6.0.
    publish_oss(manifest_json("0.6.1"));
    auto status = check_update_worker(http, "0.5.0", config_dir());
    ASSERT_TRUE(status.has_value()) << status.error().message;
    EXPECT_EQ(status->state, "available");
    EXPECT_EQ(status->version, "0.6.0");
    EXPECT_EQ(status->current_version, "0.5.0");
    EXPECT_EQ(status->source_host, "github");
    EXPECT_EQ(status->manifest_url, github.url("/gh/releases/latest/download/latest.json"));
    // These are the hosts the package can be downloaded from, as listed in the manifest, whereas
    // source_host names where the manifest itself came from.
    EXPECT_EQ(status->source_hosts, (std::vector<std::string> { "github", "oss" }));
    EXPECT_EQ(status->notes, "notes of 0.6.0");
    EXPECT_TRUE(status->running_sidecars.empty());
    EXPECT_EQ(oss.hits("/api/updates/quenfold/latest.json"), 0); // a fast repository ends the fetching
}

TEST_F(UpdateCheckTest, ComparesTheManifestWithTheRunningVersion)
{
    struct Case {
        char const* running;
        char const* manifest;
        char const* state;
    };
    // Numeric parts of a pre-release compare as numbers, so beta.11 is newer than beta.2 although
    // it sorts earlier as text. A bare beta is older than beta.2, and the finished 0.6.0 is newer
    // than its betas.
    Case const cases[] = {
        { "0.5.0", "0.5.0", "upToDate" },
        { "0.5.0", "0.4.9", "upToDate" },
        { "0.5.0", "v0.6.0", "available" },
        { "0.6.0-beta.2", "0.6.0", "available" },
        { "0.6.0-beta.2", "0.6.0-beta.11", "available" },
        { "0.6.0-beta.2", "0.6.0-beta", "upToDate" },
    };
    for (auto const& c : cases) {
        publish_github(manifest_json(c.manifest));
        // Both feeds are refreshed in each round because the running version picks the one that is
        // read: 0.5.0 reads the repository's stable manifest, 0.6.0-beta.2 reads latest-beta.json
        // on the mirror.
        publish_oss(manifest_json(c.manifest), "latest-beta.json");
        auto status = check_update_worker(http, c.running, config_dir());
        ASSERT_TRUE(status.has_value()) << c.manifest << ": " << status.error().message;
        EXPECT_EQ(status->state, c.state) << c.running << " vs " << c.manifest;
        // The version is reported as the manifest writes it, including a leading v that the
        // comparison ignores.
        EXPECT_EQ(status->version, c.manifest);
    }
    // A status filled by hand is enough here, as the label depends on the state and the version
    // text alone. The label puts its own v in front of that text.
    UpdateStatus status;
    status.state = "available";
    status.version = "v0.6.0";
    EXPECT_EQ(tray_update_label(status), "Update to vv0.6.0");
    status.state = "upToDate";
    EXPECT_EQ(tray_update_label(status), "Check for updates");
}

TEST_F(UpdateCheckTest, FailsWithTheTextsOfItsSteps)
{
    struct Case {
        std::string manifest;
        char const* error;
    };
    // The third manifest is older than the running version and still fails for its missing
    // platform entry, so that error takes precedence over "upToDate".
    Case const cases[] = {
        { manifest_json("1.2.3.4"), "版本号无法比较: 1.2.3.4 vs 0.5.0" },
        { manifest_json("latest"), "版本号无法比较: latest vs 0.5.0" },
        { R"({"schema":1,"version":"0.4.0"})", "清单里没有 mainline / linux-x86_64 的条目" },
        { R"({"schema":2,"version":"0.6.0"})", "update manifest schema 2 unsupported (expected 1)" },
    };
    for (auto const& c : cases) {
        // Publishing on the repository alone is enough: it answers, and a fault in what its
        // manifest says is returned as the result of the check.
        publish_github(c.manifest);
        auto status = check_update_worker(http, "0.5.0", config_dir());
        ASSERT_FALSE(status.has_value()) << c.manifest;
        EXPECT_EQ(status.error().message, c.error);
    }
}

TEST_F(UpdateCheckTest, ASlowOrIncompleteRepositoryLetsTheMirrorAnswer)
{
    publish_oss(manifest_json("0.7.0"));
    // The repository's signature is missing: the repository counts as failed.
    publish_github(manifest_json("0.6.0"));
    // This has to come after publish_github, which would otherwise put a valid signature back at
    // this path.
    github.put("/gh/releases/latest/download/latest.json.minisig", "", 404);
    auto status = check_update_worker(http, "0.5.0", config_dir());
    ASSERT_TRUE(status.has_value()) << status.error().message;
    EXPECT_EQ(status->source_host, "oss");
    EXPECT_EQ(status->version, "0.7.0");

    // A repository slower than the fast-answer limit: both are fetched and the faster one wins.
    publish_github(manifest_json("0.6.0"));
    // 1300 ms is just past the limit, so the mirror gets asked too and wins by time, not because
    // the repository failed.
    github.delay("/gh/releases/latest/download/latest.json", std::chrono::milliseconds(1300));
    status = check_update_worker(http, "0.5.0", config_dir());
    ASSERT_TRUE(status.has_value()) << status.error().message;
    EXPECT_EQ(status->source_host, "oss");
    // One hit from each of the two checks in this test.
    EXPECT_EQ(oss.hits("/api/updates/quenfold/latest.json"), 2);
}

TEST_F(UpdateCheckTest, AHangingRepositoryTimesOutAndTheMirrorAnswers)
{
    publish_oss(manifest_json("0.7.0"));
    // The request gets no answer, so the check can go on to the mirror only once the download's
    // own time limit has run out.
    github.hang("/gh/releases/latest/download/latest.json");
    auto status = check_update_worker(http, "0.5.0", config_dir());
    ASSERT_TRUE(status.has_value()) << status.error().message;
    EXPECT_EQ(status->source_host, "oss");
}

TEST_F(UpdateCheckTest, NoSourceReachableNamesTheSourcesTried)
{
    // Nothing has been published, so both stable sources fail.
    auto status = check_update_worker(http, "0.5.0", config_dir());
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().message, "所有更新源都不可达（已尝试 github / oss）");
    // The hyphen in 0.6.0-rc.1 puts the check on the beta channel, and the message therefore names
    // oss alone.
    status = check_update_worker(http, "0.6.0-rc.1", config_dir());
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().message, "所有更新源都不可达（已尝试 oss）");
    // A manifest that is not UTF-8 is a failed download.
    github.put("/gh/releases/latest/download/latest.json", "{\"x\":\"\xff\"}");
    // The signature is made over the very same bytes, so the encoding is the one thing wrong with
    // this feed.
    github.put("/gh/releases/latest/download/latest.json.minisig", sign("{\"x\":\"\xff\"}"));
    status = check_update_worker(http, "0.5.0", config_dir());
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().message, "所有更新源都不可达（已尝试 github / oss）");
}

TEST_F(UpdateCheckTest, ATamperedFeedIsRefusedAndNotReplacedByTheMirror)
{
    publish_oss(manifest_json("0.7.0"));
    auto manifest = manifest_json("0.6.0");
    // The served text is one space longer than the signed one. A signature that does not match
    // ends the check with an error, even though the mirror holds a good 0.7.0; a signature that
    // cannot be fetched, in contrast, counts as a failed source and lets the mirror answer.
    github.put("/gh/releases/latest/download/latest.json", manifest + " ");
    github.put("/gh/releases/latest/download/latest.json.minisig", sign(manifest));
    auto status = check_update_worker(http, "0.5.0", config_dir());
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().message, "update signature rejected: The signature verification failed");
}

TEST_F(UpdateCheckTest, ReportsALoneUrlMirrorAndTheRecordedSidecars)
{
    // The platform entry has a url but no sources, so the single download host is reported as
    // "manifest".
    publish_github(
        R"({"schema":1,"version":"0.6.0","platforms":{"linux-x86_64":{"url":"https://x/setup.exe"}}})");
    test::write_text(config_dir() / "managed-dependencies" / "zolt.knowledge.json",
        R"({"id":"zolt.knowledge","packId":"zolt.knowledge","mode":"managed","baseUrl":"","spawnedPid":4242,"health":"healthy"})");
    // This second record has mode "config" and no spawnedPid, and it must not show up among the
    // running sidecars.
    test::write_text(config_dir() / "managed-dependencies" / "zolt.file-gateway.json",
        R"({"id":"zolt.file-gateway","packId":"gw","mode":"config","baseUrl":"","health":"unknown"})");
    auto status = check_update_worker(http, "0.5.0", config_dir());
    ASSERT_TRUE(status.has_value()) << status.error().message;
    EXPECT_EQ(status->source_hosts, std::vector<std::string> { "manifest" });
    ASSERT_EQ(status->running_sidecars.size(), 1u);
    EXPECT_EQ(status->running_sidecars[0].id, "zolt.knowledge");
    EXPECT_EQ(status->running_sidecars[0].pack_id, "zolt.knowledge");
    EXPECT_EQ(status->running_sidecars[0].pid, 4242u);
}

// Stands in for the real desktop and keeps the tray labels in the order they were set, so that a
// test can compare the whole sequence.
class RecordingDesktop final : public app::Desktop {
public:
    void bring_main_window_to_front() override { }
    void quit() override { ++quits; }
    void teardown_tray() override { }
    bool set_tray_update_label(std::string const& text) override
    {
        // The lock keeps labels whole if a command sets the label from a thread other than the
        // test's.
        std::scoped_lock lock(mutex);
        labels.push_back(text);
        return true;
    }
    std::mutex mutex;
    std::vector<std::string> labels;
    std::atomic<int> quits { 0 };
};

TEST_F(UpdateCheckTest, CommandsAnswerTheirRecordsAndRenameTheTrayItem)
{
    RecordingDesktop desktop;
    app::set_desktop(&desktop);
    publish_github(manifest_json("0.6.0"));
    auto status = test::call_command("app_update_status");
    ASSERT_TRUE(status.has_value());
    // The dump is compared as text, so the order of the keys is part of what is checked, as it is
    // for the names collected further down.
    EXPECT_EQ(status->dump(),
        R"({"currentVersion":"0.5.0","flavor":"mainline","target":"linux-x86_64","channel":"stable","installSupported":true})");
    auto check = test::call_command("app_update_check");
    ASSERT_TRUE(check.has_value()) << check.error().message;
    std::vector<std::string> keys;
    for (auto const& [name, value] : check->items())
        keys.push_back(name);
    EXPECT_EQ(keys,
        (std::vector<std::string> { "state", "currentVersion", "version", "notes", "notesUrl", "pubDate",
            "sourceHost", "manifestUrl", "sourceHosts", "runningSidecars", "installSupported" }));
    EXPECT_EQ((*check)["state"], "available");
    publish_github(manifest_json("0.5.0"));
    ASSERT_TRUE(test::call_command("app_update_check").has_value());
    // The mirror was never given a manifest in this test, so a 500 from the repository leaves no
    // source at all.
    github.put("/gh/releases/latest/download/latest.json", "", 500);
    auto failed = test::call_command("app_update_check");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message, "所有更新源都不可达（已尝试 github / oss）");
    // The desktop is a local object, so the registered pointer is taken back before the object
    // goes away.
    app::set_desktop(nullptr);
    // Three checks ran but there are two labels: the failed one leaves the tray text as it was.
    EXPECT_EQ(desktop.labels, (std::vector<std::string> { "Update to v0.6.0", "Check for updates" }));
}

} // namespace

} // namespace qf::app_update
