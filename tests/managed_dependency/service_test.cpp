#include "app/register_all.h"
#include "common/process.h"
#include "dependency_fixture.h"
#include "extension_host/pack_fs.h"
#include "ipc/command_table.h"
#include "ipc/runtime.h"
#include "managed_dependency/artifacts.h"
#include "settings/settings_store.h"
#include "update_test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <httplib.h>
#include <unistd.h>

namespace qf::managed_dependency {
namespace {

namespace fs = std::filesystem;
using test::wait_until;

std::string const HEALTH_EVENT = "managed-dependency:health-changed";

bool answers_health(std::string const& base_url)
{
    return gateway_health_check(platform::HostHttpClient(), base_url).has_value();
}

class ServiceTest : public test::DependencyTest { };

TEST_F(ServiceTest, InstallsFromTheStoreStartsProbesChecksUpgradesAndStops)
{
    set_feed();
    publish_artifact("demo.svc", "1.0.0");
    add_pack("demo.svc");
    auto registered = record("demo.svc");
    EXPECT_EQ(registered.mode, DependencyMode::Managed);
    EXPECT_EQ(registered.base_url, base_url());
    EXPECT_EQ(registered.declared_version, "1.0.0");

    auto ensured = call("managed_dependency_ensure", Json { { "id", "demo.svc" } });
    ASSERT_TRUE(ensured.has_value()) << ensured.error().message;
    EXPECT_EQ((*ensured)["health"], "starting");
    EXPECT_EQ((*ensured)["installedVersion"], "1.0.0");
    ASSERT_TRUE((*ensured)["spawnedPid"].is_number());
    auto first_pid = (*ensured)["spawnedPid"].get<std::uint32_t>();
    track(first_pid);
    auto artifact = pack_dir("demo.svc") / "sidecar" / "fake-sidecar";
    EXPECT_EQ(test::read_file_bytes(artifact), artifact_bytes);
    ASSERT_TRUE(events->wait_for(HEALTH_EVENT, Json("demo.svc")));
    EXPECT_EQ(record("demo.svc").health, DependencyHealth::Healthy);
    EXPECT_TRUE(answers_health(base_url()));

    // The stored artifact is the store's: nothing to offer. A new store version is offered.
    auto checked = call("managed_dependency_check_update", Json { { "id", "demo.svc" } });
    ASSERT_TRUE(checked.has_value()) << checked.error().message;
    EXPECT_EQ((*checked)["availableVersion"], "");
    publish_artifact("demo.svc", "2.0.0", "\nversion 2");
    auto all = call("managed_dependency_check_all_updates");
    ASSERT_TRUE(all.has_value()) << all.error().message;
    ASSERT_EQ(all->size(), 1u);
    EXPECT_EQ((*all)[0]["availableVersion"], "2.0.0");
    EXPECT_EQ((*all)[0]["installedVersion"], "1.0.0");

    auto upgraded = call("managed_dependency_upgrade", Json { { "id", "demo.svc" } });
    ASSERT_TRUE(upgraded.has_value()) << upgraded.error().message;
    EXPECT_EQ((*upgraded)["installedVersion"], "2.0.0");
    EXPECT_EQ((*upgraded)["availableVersion"], "");
    EXPECT_EQ((*upgraded)["health"], "starting");
    auto second_pid = (*upgraded)["spawnedPid"].get<std::uint32_t>();
    track(second_pid);
    EXPECT_NE(second_pid, first_pid);
    EXPECT_FALSE(test::process_alive(first_pid));
    EXPECT_EQ(test::read_file_bytes(artifact), artifact_bytes + "\nversion 2");
    ASSERT_TRUE(events->wait_for(HEALTH_EVENT, Json("demo.svc"), 2));
    EXPECT_EQ(record("demo.svc").health, DependencyHealth::Healthy);

    auto stopped = call("managed_dependency_stop", Json { { "id", "demo.svc" } });
    ASSERT_TRUE(stopped.has_value()) << stopped.error().message;
    EXPECT_TRUE((*stopped)["spawnedPid"].is_null());
    EXPECT_EQ((*stopped)["health"], "unhealthy");
    EXPECT_FALSE(test::process_alive(second_pid));
    auto again = call("managed_dependency_stop", Json { { "id", "demo.svc" } });
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().message, "managed_dependency stop: refusing to stop non-self-spawned process");
}

// A managed knowledge service or file gateway tells the client handed in where it serves; the file
// gateway, once it answers, also that what the remote-storage client cached of an earlier gateway is stale.
TEST_F(ServiceTest, AManagedServiceReachesTheClientsItWasHandedIn)
{
    std::mutex mutex; // Guards told.
    std::vector<std::string> told;
    auto tell = [&](std::string line) {
        std::scoped_lock lock(mutex);
        told.push_back(std::move(line));
    };
    ServiceClients recording {
        .set_knowledge_url
        = [&](std::optional<std::string> const& url) { tell("knowledge " + url.value_or("")); },
        .set_file_gateway_url = [&](std::string const& url) { tell("gateway " + url); },
        .clear_file_gateway_caches = [&] { tell("gateway caches cleared"); },
    };
    DependencyHost const told_host { host.info, host.files, host.programs, host.http, host.packs, recording,
        host.settings, host.timings };
    set_feed();
    struct Case {
        std::string pack;
        std::vector<std::string> told;
    };
    for (auto const& c : { Case { "zolt.knowledge", { "knowledge " + base_url() } },
             Case { "zolt.file-gateway", { "gateway " + base_url(), "gateway caches cleared" } } }) {
        publish_artifact(c.pack, "1.0.0");
        add_pack(c.pack);
        auto ensured = ensure_managed_dependency(told_host, config_dir(), c.pack);
        ASSERT_TRUE(ensured) << ensured.error().message;
        track(*ensured->spawned_pid);
        ASSERT_TRUE(events->wait_for(HEALTH_EVENT, Json(c.pack)));
        ipc::Runtime::instance().wait_idle();
        {
            std::scoped_lock lock(mutex);
            EXPECT_EQ(told, c.told) << c.pack;
            told.clear();
        }
        ASSERT_TRUE(stop_managed_dependency(host, config_dir(), c.pack)); // the next one takes the port
    }
}

TEST_F(ServiceTest, TheEnvironmentTakesSettingsConfigurationRowsAndAFreePort)
{
    // The record's port is held by something that does not answer /health.
    test::PortSquatter squatter(m_port);
    auto env_file = root() / "sidecar-env.txt";
    ASSERT_TRUE(
        settings.apply_patch(settings::SettingsValues { { "power.zoltGatewayUrl", "http://gw.test" } }));
    set_feed();
    publish_artifact("env.svc", "1.0.0");
    add_pack("env.svc",
        R"({"FAKE_SIDECAR_RECORD":")" + env_file.string()
            + R"(","QF_FROM_SETTING":"${qfd:settings: power.zoltGatewayUrl }","QF_EMPTY":"${qfd:settings:}",)"
              R"("QF_UNCLOSED":"${qfd:settings:power.zoltGatewayUrl","QF_PORT":"1"})",
        false, R"(,{"id":"second","command":"never-started","args":[]})",
        R"([{"id":"token","env":" QF_FROM_ROW "},{"id":"shadow","env":"QF_FROM_SETTING"},)"
        R"({"id":"empty","env":"QF_EMPTY_ROW"}])");
    ASSERT_TRUE(settings.apply_patch(settings::SettingsValues {
        { "ext.env.svc.token", "row-value" }, { "ext.env.svc.shadow", "ignored" } }));

    auto ensured = ensure_managed_dependency(host, config_dir(), "env.svc");
    ASSERT_TRUE(ensured.has_value()) << ensured.error().message;
    track(*ensured->spawned_pid);
    auto moved = parse_base_url_host_port(ensured->base_url);
    ASSERT_TRUE(moved);
    EXPECT_GT(moved->second, m_port);
    EXPECT_EQ(record("env.svc").base_url, ensured->base_url);
    ASSERT_TRUE(events->wait_for(HEALTH_EVENT, Json("env.svc")));
    EXPECT_TRUE(answers_health(ensured->base_url));
    auto seen = test::read_text(env_file);
    EXPECT_EQ(seen.find("QF_EMPTY_ROW="), std::string::npos) << seen;
    for (auto const& line : { "QF_FROM_SETTING=http://gw.test\n", "QF_EMPTY=\n", "QF_FROM_ROW=row-value\n",
             "QF_UNCLOSED=${qfd:settings:power.zoltGatewayUrl\n" })
        EXPECT_NE(seen.find(line), std::string::npos) << line << " in " << seen;
    EXPECT_NE(seen.find("QF_PORT=" + std::to_string(moved->second) + "\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("cwd=" + (pack_dir("env.svc")).string() + "\n"), std::string::npos) << seen;
}

TEST_F(ServiceTest, AServiceAlreadyAnsweringIsAttachedNeverStartedAndNeverStopped)
{
    // Another program serves the address: ensuring attaches to it.
    test::FeedServer other;
    other.put("/health", R"({"ok":true})");
    set_feed();
    publish_artifact("attach.svc", "1.0.0", "", other.url());
    add_pack("attach.svc", "{}", true);
    auto ensured = call("managed_dependency_ensure", Json { { "id", "attach.svc" } });
    ASSERT_TRUE(ensured.has_value()) << ensured.error().message;
    EXPECT_EQ((*ensured)["health"], "healthy");
    EXPECT_TRUE((*ensured)["spawnedPid"].is_null());
    EXPECT_EQ((*ensured)["baseUrl"], other.url());
    auto stop = call("managed_dependency_stop", Json { { "id", "attach.svc" } });
    ASSERT_FALSE(stop.has_value());
    EXPECT_TRUE(answers_health(other.url()));
    ipc::Runtime::instance().wait_idle();
    EXPECT_EQ(events->count(HEALTH_EVENT, Json("attach.svc")), 0u);

    // A recorded id that this program did not start (no remembered identity, here the test itself) is
    // cleared from the record but never killed.
    auto mine = record("attach.svc");
    mine.spawned_pid = static_cast<std::uint32_t>(::getpid());
    ASSERT_TRUE(save_managed_dependency_record(config_dir(), mine));
    auto cleared = stop_managed_dependency(host, config_dir(), "attach.svc");
    ASSERT_TRUE(cleared.has_value());
    EXPECT_FALSE(cleared->spawned_pid);
}

TEST_F(ServiceTest, DownloadsAreCheckedBeforeAnythingIsWrittenAndAFailedUpgradeKeepsTheServiceRunning)
{
    test::FeedServer elsewhere; // "localhost" is not on the allow-list below
    auto good = artifact_bytes;
    store.put("/good", good);
    store.put("/tampered", good + "x");
    store.redirect("/off-list", "http://localhost:" + std::to_string(elsewhere.port()) + "/good");
    auto entry = [&](std::string const& primary, std::optional<std::string> fallback) {
        extension_host::StoreEntry e;
        e.pack_id = "p";
        e.artifact_version = "1";
        e.asset_url = primary;
        e.asset_fallback_url = std::move(fallback);
        e.sha256 = test::sha256_hex_of(good);
        return e;
    };
    std::vector<std::string> const allow { "127.0.0.1" };
    struct Case {
        extension_host::StoreEntry entry;
        std::string error; // empty: the good bytes arrive
    };
    auto credentialed = "http://user:s3cret@127.0.0.1:" + std::to_string(store.port()) + "/tampered";
    auto unreachable = "http://127.0.0.1:" + std::to_string(test::unused_port()) + "/gone";
    for (auto const& c : std::vector<Case> {
             { entry(store.url("/tampered"), std::nullopt),
                 "store checksum mismatch for " + store.url("/tampered") },
             { entry(store.url("/off-list"), std::nullopt), "store redirect host not allow-listed" },
             { entry("https://evil.test/x", store.url("/good")), "" },
             { entry(store.url("/tampered"), "  "), "store checksum mismatch for " + store.url("/tampered") },
             { entry(store.url("/tampered"), store.url("/tampered")),
                 "store checksum mismatch for fallback " + store.url("/tampered") },
             { entry(store.url("/tampered"), unreachable),
                 "store checksum mismatch for " + store.url("/tampered") + "; fallback fetch failed: " },
             { entry("ftp://127.0.0.1/x", std::nullopt), "store url not http(s): ftp://127.0.0.1/x" },
             // User information in a URL never reaches an error text.
             { entry(credentialed, std::nullopt), "store checksum mismatch for http://***@127.0.0.1:" },
         }) {
        auto fetched = fetch_verified_artifact(http, c.entry, allow);
        if (c.error.empty()) {
            ASSERT_TRUE(fetched.has_value()) << fetched.error().message;
            EXPECT_EQ(*fetched, good);
        } else {
            ASSERT_FALSE(fetched.has_value()) << c.entry.asset_url;
            EXPECT_NE(fetched.error().message.find(c.error), std::string::npos) << fetched.error().message;
            EXPECT_EQ(fetched.error().message.find("s3cret"), std::string::npos);
        }
    }

    // An ensure with a tampered artifact writes nothing and starts nothing.
    set_feed();
    publish_artifact("safe.svc", "1.0.0");
    add_pack("safe.svc");
    store.put("/dl/1.0.0/fake-sidecar", good + "tampered");
    auto refused = ensure_managed_dependency(host, config_dir(), "safe.svc");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message.rfind("store checksum mismatch for ", 0), 0u)
        << refused.error().message;
    EXPECT_FALSE(fs::exists(pack_dir("safe.svc") / "sidecar" / "fake-sidecar"));
    EXPECT_FALSE(record("safe.svc").spawned_pid);

    // Installed and running; the new version's download is tampered: the old one keeps running.
    store.put("/dl/1.0.0/fake-sidecar", good);
    auto running = ensure_managed_dependency(host, config_dir(), "safe.svc");
    ASSERT_TRUE(running.has_value()) << running.error().message;
    track(*running->spawned_pid);
    ASSERT_TRUE(events->wait_for(HEALTH_EVENT, Json("safe.svc")));
    publish_artifact("safe.svc", "2.0.0", "v2");
    store.put("/dl/2.0.0/fake-sidecar", good + "not v2");
    auto failed = upgrade_managed_dependency(host, config_dir(), "safe.svc");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message.rfind("store checksum mismatch for ", 0), 0u);
    EXPECT_TRUE(test::process_alive(*running->spawned_pid));
    EXPECT_TRUE(answers_health(base_url()));
    EXPECT_EQ(record("safe.svc").spawned_pid, running->spawned_pid);
    EXPECT_EQ(test::read_file_bytes(pack_dir("safe.svc") / "sidecar" / "fake-sidecar"), good);
}

TEST_F(ServiceTest, TheHealthWatchGivesUpOnAServiceThatNeverAnswersHealthy)
{
    struct Case {
        std::string id;
        std::string mode;
    };
    for (auto const& c : std::vector<Case> { { "sick.svc", "unhealthy" }, { "crash.svc", "crash" } }) {
        m_port = test::unused_port();
        set_feed();
        publish_artifact(c.id, "1.0.0");
        add_pack(c.id, R"({"FAKE_SIDECAR_MODE":")" + c.mode + R"("})");
        auto ensured = ensure_managed_dependency(host, config_dir(), c.id);
        ASSERT_TRUE(ensured.has_value()) << ensured.error().message;
        EXPECT_EQ(ensured->health, DependencyHealth::Starting);
        track(*ensured->spawned_pid);
        ASSERT_TRUE(events->wait_for(HEALTH_EVENT, Json(c.id))) << c.id;
        EXPECT_EQ(record(c.id).health, DependencyHealth::Unhealthy) << c.id;
        EXPECT_EQ(events->count(HEALTH_EVENT, Json(c.id)), 1u);
    }
}

TEST_F(ServiceTest, ASlowServiceTurnsHealthyAndAStopDuringTheWatchStands)
{
    // The service answers only once the gate file exists, so the test decides whether a stop falls
    // inside the health watch, whatever the machine's load.
    auto gate = config_dir() / "slow-gate";
    set_feed();
    publish_artifact("slow.svc", "1.0.0");
    add_pack("slow.svc", R"({"FAKE_SIDECAR_MODE":"slow","FAKE_SIDECAR_GATE":")" + gate.string() + R"("})");
    auto ensured = ensure_managed_dependency(host, config_dir(), "slow.svc");
    ASSERT_TRUE(ensured.has_value()) << ensured.error().message;
    track(*ensured->spawned_pid);
    EXPECT_EQ(ensured->health, DependencyHealth::Starting);
    test::write_text(gate, "");
    ASSERT_TRUE(events->wait_for(HEALTH_EVENT, Json("slow.svc")));
    EXPECT_EQ(record("slow.svc").health, DependencyHealth::Healthy);

    // Ensured again while healthy: attached. Stopped: the watch of a new start then stays silent.
    auto again = ensure_managed_dependency(host, config_dir(), "slow.svc");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->spawned_pid, ensured->spawned_pid);
    ASSERT_TRUE(stop_managed_dependency(host, config_dir(), "slow.svc"));
    ASSERT_TRUE(wait_until([&] { return !answers_health(base_url()); }));
    std::filesystem::remove(gate);
    auto restarted = ensure_managed_dependency(host, config_dir(), "slow.svc");
    ASSERT_TRUE(restarted.has_value());
    track(*restarted->spawned_pid);
    ASSERT_TRUE(stop_managed_dependency(host, config_dir(), "slow.svc"));
    ipc::Runtime::instance().wait_idle();
    EXPECT_EQ(events->count(HEALTH_EVENT, Json("slow.svc")), 1u);
    EXPECT_EQ(record("slow.svc").health, DependencyHealth::Unhealthy);
}

TEST_F(ServiceTest, EnsureRefusesUnknownDisabledAndSidecarlessPacksAndLeavesConfigRecordsAlone)
{
    EXPECT_EQ(ensure_managed_dependency(host, config_dir(), "nope").error().message,
        "managed_dependency ensure: unknown id 'nope'");
    ManagedDependencyRecord config;
    config.id = "cfg";
    config.pack_id = "gone.pack";
    ASSERT_TRUE(save_managed_dependency_record(config_dir(), config));
    auto kept = ensure_managed_dependency(host, config_dir(), "cfg");
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(managed_dependency_file_text(*kept), managed_dependency_file_text(config));

    struct Case {
        std::string pack;
        std::function<void()> prepare;
        std::string error;
    };
    for (auto const& c :
        std::vector<Case> {
            { "missing.pack", [] {}, "managed_dependency ensure: pack 'missing.pack' not installed" },
            { "off.svc",
                [&] {
                    add_pack("off.svc", "{}", true);
                    ASSERT_TRUE(extension_host::set_pack_enabled(extensions, "off.svc", false));
                },
                "managed_dependency ensure: pack 'off.svc' not enabled" },
            { "bare.pack",
                [&] {
                    test::write_text(pack_dir("bare.pack") / "pack.json",
                        R"({"id":"bare.pack","name":"B","version":"1","apiVersion":"feature-pack.1","contributions":{}})");
                    reload_packs();
                    ASSERT_TRUE(extension_host::set_pack_enabled(extensions, "bare.pack", true));
                },
                "managed_dependency ensure: pack 'bare.pack' declares no sidecar" },
        }) {
        c.prepare();
        ManagedDependencyRecord managed;
        managed.id = c.pack;
        managed.pack_id = c.pack;
        managed.mode = DependencyMode::Managed;
        managed.base_url = base_url();
        ASSERT_TRUE(save_managed_dependency_record(config_dir(), managed));
        auto refused = ensure_managed_dependency(host, config_dir(), c.pack);
        ASSERT_FALSE(refused.has_value()) << c.pack;
        EXPECT_EQ(refused.error().message, c.error);
        EXPECT_EQ(record(c.pack).health, DependencyHealth::Unknown);
    }

    // No feed and no program in the pack: the record is saved and nothing starts; without a base URL the
    // start is refused.
    add_pack("noprog.svc");
    auto none = record("noprog.svc");
    none.mode = DependencyMode::Managed;
    none.base_url = base_url();
    ASSERT_TRUE(save_managed_dependency_record(config_dir(), none));
    auto idle = ensure_managed_dependency(host, config_dir(), "noprog.svc");
    ASSERT_TRUE(idle.has_value()) << idle.error().message;
    EXPECT_FALSE(idle->spawned_pid);
    add_pack("nourl.svc", "{}", true);
    auto blank = record("nourl.svc");
    blank.mode = DependencyMode::Managed;
    ASSERT_TRUE(save_managed_dependency_record(config_dir(), blank));
    EXPECT_EQ(ensure_managed_dependency(host, config_dir(), "nourl.svc").error().message,
        "managed_dependency ensure: base_url not configured");
}

TEST_F(ServiceTest, CommandsAnswerTheirArgumentErrorsListsAndFeed)
{
    auto empty = call("managed_dependency_list");
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->dump(), "[]");
    auto no_feed = call("managed_dependency_get_feed");
    ASSERT_TRUE(no_feed.has_value());
    EXPECT_EQ(no_feed->dump(), R"({"manifestUrl":"","fallbackManifestUrl":"","allowHosts":[]})");

    for (auto const& [name, args] : std::vector<std::pair<std::string, Json>> {
             { "managed_dependency_ensure", Json::object() },
             { "managed_dependency_stop", Json { { "id", 5 } } },
             { "managed_dependency_set_feed", Json { { "manifestUrl", "https://x" } } },
         }) {
        auto refused = call(name, args);
        ASSERT_FALSE(refused.has_value()) << name;
        EXPECT_NE(refused.error().message.find(name), std::string::npos) << refused.error().message;
    }

    auto saved = call("managed_dependency_set_feed",
        Json { { "manifestUrl", " https://store.test/m.json" }, { "fallbackManifestUrl", nullptr },
            { "allowHosts", Json::array({ "store.test", "cdn.test" }) } });
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
    EXPECT_EQ(saved->dump(),
        R"({"manifestUrl":" https://store.test/m.json","fallbackManifestUrl":"","allowHosts":["store.test","cdn.test"]})");
    EXPECT_EQ(test::read_text(config_dir() / "managed-dependency-feed.json"),
        "{\n  \"manifestUrl\": \" https://store.test/m.json\",\n  \"fallbackManifestUrl\": \"\",\n"
        "  \"allowHosts\": [\n    \"store.test\",\n    \"cdn.test\"\n  ]\n}");
    EXPECT_EQ(call("managed_dependency_get_feed")->dump(), saved->dump());

    test::write_text(config_dir() / "managed-dependencies" / "bad.json", "{");
    auto broken = call("managed_dependency_list");
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().message.rfind("managed_dependency parse 'bad.json': ", 0), 0u);
}

TEST_F(ServiceTest, AfterAHardKillTheNextStartAttachesToTheOrphanAndPrunesItWhenItsPackIsGone)
{
    set_feed();
    publish_artifact("orphan.svc", "1.0.0");
    // The sidecar answers only once the gate is opened, after the program is dead, so its health watch
    // cannot have seen it healthy.
    auto gate = config_dir() / "orphan-gate";
    add_pack("orphan.svc", R"({"FAKE_SIDECAR_MODE":"slow","FAKE_SIDECAR_GATE":")" + gate.string() + R"("})");

    // The program ensures the sidecar, then dies by SIGKILL before its health watch ends.
    process::SpawnOptions options;
    options.argv = { (test::build_bin_dir() / "qfd-ipc").string(), "--lines" };
    options.in = process::Stdio::Pipe;
    options.out = process::Stdio::Pipe;
    auto program = process::Child::spawn(options);
    ASSERT_TRUE(program.has_value()) << program.error().message;
    std::string request = R"({"cmd":"managed_dependency_ensure","args":{"id":"orphan.svc"},"id":1})"
                          "\n";
    ASSERT_EQ(::write(program->stdin_pipe().get(), request.data(), request.size()),
        static_cast<ssize_t>(request.size()));
    std::optional<Json> answer;
    std::string line;
    while (!answer) {
        line.clear();
        char c = 0;
        while (::read(program->stdout_pipe().get(), &c, 1) == 1 && c != '\n')
            line += c;
        ASSERT_FALSE(line.empty());
        if (auto parsed = parse_json(line); parsed && (parsed->contains("ok") || parsed->contains("err")))
            answer = parsed;
    }
    ASSERT_TRUE(answer->contains("ok")) << line;
    auto orphan = (*answer)["ok"]["spawnedPid"].get<std::uint32_t>();
    track(orphan);
    ::kill(program->pid(), SIGKILL);
    ASSERT_TRUE(program->wait());
    test::write_text(gate, "");
    ASSERT_TRUE(wait_until([&] { return answers_health(base_url()); }));
    EXPECT_EQ(record("orphan.svc").health, DependencyHealth::Starting);

    // Next start, pack still there: the orphan answers, so it is attached and nothing new starts.
    reload_packs();
    managed_startup_reconcile(host, config_dir());
    auto attached = record("orphan.svc");
    EXPECT_EQ(attached.health, DependencyHealth::Healthy);
    EXPECT_EQ(attached.spawned_pid, orphan);
    EXPECT_TRUE(test::process_alive(orphan));

    // Next start after the pack was removed by hand: the record is pruned and its process stopped.
    fs::remove_all(pack_dir("orphan.svc"));
    reload_packs();
    auto gone = load_managed_dependency_record(config_dir(), "orphan.svc");
    ASSERT_TRUE(gone.has_value());
    EXPECT_FALSE(*gone);
    EXPECT_FALSE(test::process_alive(orphan));
}

// Disabling deletes the pack's records; the process this program started for it, which only the record
// names, is stopped first (else nothing could stop it any more).
TEST_F(ServiceTest, DisablingAPackStopsTheServiceItStartedBeforeItsRecordGoes)
{
    set_feed();
    publish_artifact("zolt.tool-runtime", "1.0.0");
    add_pack("zolt.tool-runtime");
    auto ensured = ensure_managed_dependency(host, config_dir(), "zolt.tool-runtime");
    ASSERT_TRUE(ensured.has_value()) << ensured.error().message;
    ASSERT_TRUE(ensured->spawned_pid);
    auto pid = *ensured->spawned_pid;
    track(pid);
    ASSERT_TRUE(events->wait_for(HEALTH_EVENT, Json("zolt.tool-runtime")));
    // Enabling it again rewrites the record, which still names the process.
    ASSERT_TRUE(extension_host::set_pack_enabled(extensions, "zolt.tool-runtime", true));
    EXPECT_EQ(record("zolt.tool-runtime").spawned_pid, pid);
    ASSERT_TRUE(extension_host::set_pack_enabled(extensions, "zolt.tool-runtime", false));
    EXPECT_FALSE(test::process_alive(pid));
    auto gone = load_managed_dependency_record(config_dir(), "zolt.tool-runtime");
    ASSERT_TRUE(gone.has_value());
    EXPECT_FALSE(*gone);
    EXPECT_FALSE(answers_health(base_url()));
}

// A start finds a pack that declares a service with its record exactly while it is enabled: the record of an
// enabled pack that has none is made as enabling makes it (from the feed), and the record of a pack that is
// not enabled goes.
TEST_F(ServiceTest, TheLoadMendsAPackAndItsRecordThatCameApart)
{
    set_feed();
    publish_artifact("on.svc", "1.2.0");
    add_pack("on.svc");
    add_pack("off.svc", "{}", true);
    ASSERT_TRUE(extension_host::set_pack_enabled(extensions, "off.svc", false));
    add_pack("fresh.svc", "{}", true);
    ASSERT_TRUE(delete_managed_dependency_record(config_dir(), "on.svc"));
    for (auto id : { "off.svc", "fresh.svc" }) {
        ManagedDependencyRecord left;
        left.id = id;
        left.pack_id = id;
        ASSERT_TRUE(save_managed_dependency_record(config_dir(), left));
    }
    // fresh.svc as if it had never been switched on: no entry in the state file.
    auto state = extension_host::read_pack_state(config_dir() / "feature-packs");
    ASSERT_TRUE(state);
    state->enabled.erase("fresh.svc");
    ASSERT_TRUE(extension_host::write_pack_state(config_dir() / "feature-packs", *state));

    reload_packs();
    auto made = record("on.svc");
    EXPECT_EQ(made.mode, DependencyMode::Managed);
    EXPECT_EQ(made.base_url, base_url());
    EXPECT_EQ(made.declared_version, "1.2.0");
    for (auto id : { "off.svc", "fresh.svc" }) {
        auto gone = load_managed_dependency_record(config_dir(), id);
        ASSERT_TRUE(gone.has_value());
        EXPECT_FALSE(*gone) << id;
    }
    auto ensured = call("managed_dependency_ensure", { { "id", "on.svc" } });
    ASSERT_TRUE(ensured.has_value()) << ensured.error().message;
    track((*ensured)["spawnedPid"].get<std::uint32_t>());
    ASSERT_TRUE(events->wait_for(HEALTH_EVENT, Json("on.svc")));
}

TEST_F(ServiceTest, TheReconcileStartsOnlyManagedRecordsOfEnabledPacksAndDefersMissingPrograms)
{
    set_feed();
    publish_artifact("run.svc", "1.0.0");
    add_pack("run.svc");
    test::write_text(pack_dir("bare.pack") / "pack.json",
        R"({"id":"bare.pack","name":"B","version":"1","apiVersion":"feature-pack.1","contributions":{}})");
    reload_packs();
    ASSERT_TRUE(extension_host::set_pack_enabled(extensions, "bare.pack", true));
    ManagedDependencyRecord bare;
    bare.id = "bare.pack";
    bare.pack_id = "bare.pack";
    bare.mode = DependencyMode::Managed;
    ASSERT_TRUE(save_managed_dependency_record(config_dir(), bare));
    // A managed record whose program is not there yet: deferred, then started once it has arrived.
    add_pack("late.svc");
    auto late = record("late.svc");
    late.mode = DependencyMode::Managed;
    late.base_url = "http://127.0.0.1:" + std::to_string(test::unused_port());
    ASSERT_TRUE(save_managed_dependency_record(config_dir(), late));
    // A record of a disabled pack, as a run killed while disabling it leaves (the next load deletes it).
    add_pack("off.svc", "{}", true);
    auto off = record("off.svc");
    off.mode = DependencyMode::Managed;
    off.base_url = "http://127.0.0.1:" + std::to_string(test::unused_port());
    ASSERT_TRUE(save_managed_dependency_record(config_dir(), off));
    ASSERT_TRUE(extension_host::set_pack_enabled(extensions, "off.svc", false));
    ASSERT_TRUE(save_managed_dependency_record(config_dir(), off)); // disabling dropped it

    // The deferred ensure waits long enough for the program to arrive after the reconcile has passed.
    auto patient = host;
    patient.timings.deferred_ensure_delay = std::chrono::seconds(2);
    testing::internal::CaptureStderr();
    managed_startup_reconcile(patient, config_dir());
    fs::create_directories(pack_dir("late.svc") / "sidecar");
    fs::copy_file(test::fake_sidecar_program(), pack_dir("late.svc") / "sidecar" / "fake-sidecar");
    auto printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed,
        "managed startup reconcile 'bare.pack': managed_dependency ensure: pack 'bare.pack' declares no "
        "sidecar\n");

    auto started = record("run.svc");
    ASSERT_TRUE(started.spawned_pid);
    track(*started.spawned_pid);
    EXPECT_FALSE(record("off.svc").spawned_pid);
    EXPECT_EQ(record("off.svc").health, DependencyHealth::Unknown);
    ASSERT_TRUE(wait_until([&] { return record("late.svc").spawned_pid.has_value(); }));
    track(*record("late.svc").spawned_pid);
    ASSERT_TRUE(events->wait_for(HEALTH_EVENT, Json("late.svc")));
    EXPECT_EQ(record("late.svc").health, DependencyHealth::Healthy);
}

} // namespace
} // namespace qf::managed_dependency
