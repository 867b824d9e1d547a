/*
 * Builds dependency reports from a probe environment made of replaceable functions and checks
 * rows, counts and JSON. build_deps_probe_report first asks the probes, then lays the managed
 * records from the configuration folder over the rows, which may change a status or add a row. The
 * fixture supplies harmless answers and single tests replace the ones they need. Some single-row
 * probes are also called directly, against a local HTTP server, environment variables and files
 * under the test's root.
 */
#include "common/json_full.h"
#include "deps_probe/report.h"
#include "fake_host.h"
#include "platform/http_client.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <httplib.h>
#include <thread>

namespace qf::deps_probe {

namespace {

namespace fs = std::filesystem;

// A missing path marks an application that is known but not installed; the rows count it as not
// found.
platform::DetectedApp app(std::string id, std::string name, std::optional<std::string> path)
{
    platform::DetectedApp a;
    a.id = std::move(id);
    a.name = std::move(name);
    a.path = std::move(path);
    return a;
}

// Holds an environment in which the webview, a terminal and a browser are found and the gateway is
// offline. Tests change single members before they build a report, so each test starts from the
// same state.
class DepsProbeTest : public test::IsolatedTest {
protected:
    void SetUp() override
    {
        // Overriding SetUp hides the base version, so its preparation has to be run explicitly.
        IsolatedTest::SetUp();
        ::setenv("ZOLT_GATEWAY_URL", "http://127.0.0.1:1", 1); // nothing listens there
        environment.capabilities = [] { return platform::PlatformCapabilities {}; };
        environment.has_native_preview = [] { return false; };
        environment.terminals = [] { return std::vector { app("xterm", "XTerm", "/usr/bin/xterm") }; };
        // The editor has no path and the browser has one, so the row for editors can be satisfied
        // by the browser alone.
        environment.open_tools = [] {
            return std::vector { app("vscode", "VS Code", std::nullopt),
                app("chrome", "Chrome", "/usr/bin/chrome") };
        };
        environment.quicklook_status = [] { return QuickLookOutcome::Undetermined; };
        // An empty file with the right name is enough for the webview row to be ok.
        test::write_text(root() / "lib" / "libwebkit2gtk-4.1.so.0", "");
        environment.library_dirs = { root() / "lib" };
        // This probe makes a real request through the fixture's client. The address is worked out
        // when the probe runs, not here, and the captured fixture must outlive the function.
        environment.gateway_health = [this] {
            return direct_file_gateway_health(http, file_gateway_base_url(test::host_settings()));
        };
    }
    void TearDown() override { ::unsetenv("ZOLT_GATEWAY_URL"); }

    // Writing the same id again replaces the earlier record, which lets one test take a dependency
    // through several states.
    void write_record(std::string const& id, std::string const& body)
    {
        test::write_text(config_dir() / "managed-dependencies" / (id + ".json"), body);
    }

    std::vector<std::string> ids(DepsProbeReport const& report)
    {
        std::vector<std::string> out;
        for (auto const& item : report.items)
            out.push_back(item.id);
        return out;
    }

    // The reference points into the report, so the report must stay alive and must not be
    // reassigned while it is used. An unknown id throws, which fails the test with the missing
    // name.
    DepsProbeItem const& row(DepsProbeReport const& report, std::string const& id)
    {
        for (auto const& item : report.items) {
            if (item.id == id)
                return item;
        }
        throw std::runtime_error("no row " + id);
    }

    platform::HostHttpClient const http;
    ProbeEnvironment environment;
};

TEST_F(DepsProbeTest, ListsTheHostRowsInOrderWithoutRecordKeys)
{
    auto report = build_deps_probe_report(environment, config_dir());
    EXPECT_EQ(ids(report),
        (std::vector<std::string> {
            "webview", "zolt_gateway", "rclone", "browser_bookmarks", "terminals", "ides", "ai_addon" }));
    // The gateway is missing but optional, so the required side stays satisfied.
    EXPECT_TRUE(report.required_ok);
    EXPECT_EQ(report.missing_required, 0u);
    EXPECT_EQ(row(report, "zolt_gateway").status, "missing");
    // A compare at position 0 tests the start of the text. What follows is the reason the
    // connection failed, which is left open.
    EXPECT_EQ(row(report, "zolt_gateway").detail.rfind("离线 · http://127.0.0.1:1 · ", 0), 0u);
    // Terminals are listed by name, here XTerm, but the next row lists ids, hence the small c in
    // chrome.
    EXPECT_EQ(row(report, "terminals").detail, "可用：XTerm");
    EXPECT_EQ(row(report, "ides").detail, "可用：chrome"); // a browser of the catalogue counts
    EXPECT_EQ(row(report, "ai_addon").status, "ok");
    auto json = report_to_json(report);
    // The keys are collected as they are iterated, so their order in the JSON is checked and not
    // just their presence.
    std::vector<std::string> keys;
    for (auto const& [key, value] : json.items())
        keys.push_back(key);
    EXPECT_EQ(keys,
        (std::vector<std::string> {
            "generatedAtMs", "items", "requiredOk", "missingRequired", "missingOptional" }));
    // Without a record the three keys are left out altogether; they are not written as null.
    for (auto const& item : json["items"]) {
        EXPECT_FALSE(item.contains("mode"));
        EXPECT_FALSE(item.contains("actionable"));
        EXPECT_FALSE(item.contains("unavailableReason"));
    }
    EXPECT_GT(json["generatedAtMs"].get<std::uint64_t>(), 0u);
}

TEST_F(DepsProbeTest, AMissingWebViewRuntimeIsTheOneRequiredMiss)
{
    // No library is found in this folder, and webview is the one row here whose absence counts as
    // required.
    environment.library_dirs = { root() / "nowhere" };
    environment.terminals = [] { return std::vector { app("xterm", "XTerm", std::nullopt) }; };
    auto report = build_deps_probe_report(environment, config_dir());
    EXPECT_EQ(row(report, "webview").status, "missing");
    EXPECT_EQ(row(report, "webview").kind, "required");
    EXPECT_FALSE(report.required_ok);
    EXPECT_EQ(report.missing_required, 1u);
    EXPECT_EQ(row(report, "terminals").status, "warn"); // counted nowhere
    // gateway and bookmarks are missing; the editors row found a browser
    EXPECT_EQ(report.missing_optional, 2u + (row(report, "rclone").status == "missing" ? 1u : 0u));
}

TEST_F(DepsProbeTest, PreviewRowsFollowTheCapabilities)
{
    // The two capabilities add their rows between rclone and the bookmarks. The others keep their
    // order.
    environment.capabilities = [] {
        platform::PlatformCapabilities c;
        c.quick_look_preview = true;
        c.peek_preview = true;
        return c;
    };
    auto report = build_deps_probe_report(environment, config_dir());
    EXPECT_EQ(ids(report),
        (std::vector<std::string> { "webview", "zolt_gateway", "rclone", "quicklook", "powertoys_peek",
            "browser_bookmarks", "terminals", "ides", "ai_addon" }));
    EXPECT_EQ(row(report, "quicklook").status, "warn");
    EXPECT_EQ(row(report, "powertoys_peek").status, "missing");
    // The status function still answers Undetermined, so it is the native preview that turns the
    // row from warn to ok.
    environment.has_native_preview = [] { return true; };
    report = build_deps_probe_report(environment, config_dir());
    EXPECT_EQ(row(report, "quicklook").title, "Quick Look");
    EXPECT_EQ(row(report, "quicklook").status, "ok");
}

// A process that is not running, or runs without its pipe, may still be starting, so it is asked
// again after a pause, up to three times in all. A present pipe or an undetermined answer ends the
// asking at once. The last answer gives the status: NotRunning and then ProcessWithoutPipe twice
// is "unbridged" after two pauses.
TEST(QuickLookProbe, AsksAgainWhileQuickLookIsStarting)
{
    using O = QuickLookOutcome;
    struct Case {
        std::vector<O> answers;
        char const* status;
        int pauses;
    };
    Case const cases[] = {
        { { O::ProcessWithoutPipe, O::PipePresent }, "ok", 1 },
        { { O::NotRunning, O::NotRunning, O::NotRunning }, "missing", 2 },
        { { O::NotRunning, O::ProcessWithoutPipe, O::ProcessWithoutPipe }, "unbridged", 2 },
        { { O::Undetermined }, "warn", 0 },
        { { O::PipePresent }, "ok", 0 },
    };
    for (auto const& c : cases) {
        std::size_t asked = 0;
        int pauses = 0;
        // The pause is passed in and merely counted, so the test does not wait. Asking more often
        // than there are answers makes at() throw, and the count below catches asking too seldom.
        auto item = probe_quicklook(
            false, true, [&] { return c.answers.at(asked++); }, [&](std::chrono::milliseconds) { ++pauses; });
        ASSERT_TRUE(item.has_value());
        EXPECT_EQ(item->status, c.status);
        EXPECT_EQ(pauses, c.pauses);
        EXPECT_EQ(asked, c.answers.size());
    }
    // With both flags false there is no row, even though the pipe would be present.
    EXPECT_FALSE(probe_quicklook(
        false, false, [] { return O::PipePresent; },
        [](auto) {}).has_value());
}

TEST_F(DepsProbeTest, ProjectsManagedRecordsOntoTheRows)
{
    // Written in the other order: the rows still follow the record ids.
    write_record("zolt.tool-runtime",
        R"({"id":"zolt.tool-runtime","packId":"t","mode":"managed","baseUrl":"","health":"unknown"})");
    // In config mode an unhealthy record gives "configOnly".
    write_record("zolt.knowledge",
        R"({"id":"zolt.knowledge","packId":"k","mode":"config","baseUrl":"","health":"unhealthy"})");
    // Managed and unhealthy without a spawnedPid gives "both". The same health with a pid gives
    // "managedOnly" further down.
    write_record("zolt.file-gateway",
        R"({"id":"zolt.file-gateway","packId":"g","mode":"managed","baseUrl":"","health":"unhealthy"})");
    write_record(
        "zolt.other", R"({"id":"zolt.other","packId":"o","mode":"managed","baseUrl":"","health":"healthy"})");
    // The folder may hold other files: this one neither adds a row nor stops the records from
    // being read.
    test::write_text(config_dir() / "managed-dependencies" / "notes.txt", "not a record");
    auto report = build_deps_probe_report(environment, config_dir());
    // The knowledge and tool records have no probed row to land on, so they add rows at the end.
    // The record zolt.other adds none.
    EXPECT_EQ(ids(report),
        (std::vector<std::string> { "webview", "zolt_gateway", "rclone", "browser_bookmarks", "terminals",
            "ides", "ai_addon", "knowledge_service", "tool_gateway" }));
    // This reference and the two below it end with the next assignment to report, so later checks
    // look the rows up again.
    auto const& gateway = row(report, "zolt_gateway");
    EXPECT_EQ(gateway.status, "missing");
    EXPECT_EQ(gateway.mode, "managed");
    EXPECT_TRUE(gateway.actionable);
    EXPECT_EQ(gateway.unavailable_reason, "both");
    EXPECT_EQ(gateway.detail.rfind("离线", 0), 0u); // the probe's texts stay
    auto const& knowledge = row(report, "knowledge_service");
    EXPECT_EQ(knowledge.status, "missing");
    EXPECT_EQ(knowledge.unavailable_reason, "configOnly");
    EXPECT_EQ(knowledge.title, "Knowledge service");
    auto const& tools = row(report, "tool_gateway");
    // With no probed status to fall back on, a managed record of unknown health counts as
    // starting, which is not a reason for being unavailable.
    EXPECT_EQ(tools.status, "starting");
    EXPECT_EQ(tools.mode, "managed");
    EXPECT_FALSE(tools.unavailable_reason.has_value());
    // A projected row carries three more keys, placed after the probed ones.
    auto json = item_to_json(gateway);
    std::vector<std::string> keys;
    for (auto const& [key, value] : json.items())
        keys.push_back(key);
    EXPECT_EQ(keys,
        (std::vector<std::string> {
            "id", "kind", "status", "title", "detail", "fix", "mode", "actionable", "unavailableReason" }));

    // Healthy overrides the probe's verdict; a managed record with a pid that fails is "managedOnly"; an
    // unknown health keeps an existing row's status.
    write_record("zolt.file-gateway",
        R"({"id":"zolt.file-gateway","packId":"g","mode":"managed","baseUrl":"","health":"healthy"})");
    write_record("zolt.knowledge",
        R"({"id":"zolt.knowledge","packId":"k","mode":"managed","baseUrl":"","spawnedPid":7,"health":"unhealthy"})");
    report = build_deps_probe_report(environment, config_dir());
    // The gateway is still offline to the probe; the healthy record overrides that.
    EXPECT_EQ(row(report, "zolt_gateway").status, "ok");
    EXPECT_FALSE(row(report, "zolt_gateway").unavailable_reason.has_value());
    EXPECT_EQ(row(report, "knowledge_service").unavailable_reason, "managedOnly");
    write_record("zolt.file-gateway",
        R"({"id":"zolt.file-gateway","packId":"g","mode":"config","baseUrl":"","health":"unknown"})");
    report = build_deps_probe_report(environment, config_dir());
    // Unknown health says nothing about the service, so the probed status returns while the mode
    // is still taken from the record.
    EXPECT_EQ(row(report, "zolt_gateway").status, "missing");
    EXPECT_EQ(row(report, "zolt_gateway").mode, "config");
}

// With a record in the folder that is not JSON, none of the records is projected. The seven probed
// rows remain, and the reason goes to stderr as a single line.
TEST_F(DepsProbeTest, AnUnreadableRecordDropsTheProjectionOnly)
{
    write_record("zolt.knowledge", R"({"id":"zolt.knowledge","mode":"managed","health":"healthy"})");
    write_record("zolt.tool-runtime", "{ not json");
    testing::internal::CaptureStderr();
    auto report = build_deps_probe_report(environment, config_dir());
    auto err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(report.items.size(), 7u);
    EXPECT_EQ(err.rfind("managed_dependency projection: registry read failed: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    report = build_deps_probe_report(environment, std::nullopt); // no configuration folder: nothing projected
    EXPECT_EQ(report.items.size(), 7u);
}

// An exception from a probe does not leave the builder. The report it gives instead has no rows
// but counts one required miss, so it cannot pass for a good result.
TEST_F(DepsProbeTest, AFailingProbeGivesTheFallbackReport)
{
    environment.terminals
        = []() -> std::vector<platform::DetectedApp> { throw std::runtime_error("broken"); };
    testing::internal::CaptureStderr();
    auto report = build_deps_probe_report(environment, config_dir());
    // Ends the capture; the text itself is not checked.
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(report.items.empty());
    EXPECT_FALSE(report.required_ok);
    EXPECT_EQ(report.missing_required, 1u);
    EXPECT_EQ(report.missing_optional, 0u);
}

TEST_F(DepsProbeTest, GatewayRclonAndBookmarkRowsSayWhatTheyFound)
{
    httplib::Server server;
    server.Get("/health", [](httplib::Request const&, httplib::Response& res) {
        res.set_content(R"({"ok":true})", "application/json");
    });
    server.Get("/bad/health", [](httplib::Request const&, httplib::Response& res) {
        res.set_content(R"({"ok":false})", "application/json");
    });
    // The system picks a free port, so parallel runs do not collide. Listening blocks, so it gets
    // a thread of its own, and requests wait until the server is running.
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    ASSERT_TRUE(qf::test::wait_until([&] { return server.is_running(); }));
    auto base = "http://127.0.0.1:" + std::to_string(port);
    auto online = file_gateway_row(direct_file_gateway_health(http, base));
    EXPECT_EQ(online.status, "ok");
    // The reply names no backends, and the row then shows 0.
    EXPECT_EQ(online.detail, "在线 · " + base + " · backends=0");
    // The health path is appended to the base address, so this base reaches the second handler.
    // Its reply arrives, but without a true "ok" it counts as offline, and the payload is shown.
    auto odd = file_gateway_row(direct_file_gateway_health(http, base + "/bad"));
    EXPECT_EQ(
        odd.detail, "离线 · " + base + "/bad · zolt-file gateway /health unexpected payload: {\"ok\":false}");
    GatewayHealth three { true, "http://127.0.0.1:18787", std::nullopt, 3 };
    EXPECT_EQ(file_gateway_row(three).detail, "在线 · http://127.0.0.1:18787 · backends=3");
    // With no error text to show, the row says "unreachable".
    GatewayHealth down { false, "http://127.0.0.1:18787", std::nullopt, std::nullopt };
    EXPECT_EQ(file_gateway_row(down).detail, "离线 · http://127.0.0.1:18787 · unreachable");
    // Stopping comes first: the thread returns when listening ends, and joining before that would
    // wait forever.
    server.stop();
    thread.join();

    auto exe = root() / "bin" / "rclone";
    test::write_text(exe, "#!/bin/sh\n");
    ::setenv("ZOLT_RCLONE_EXE", exe.c_str(), 1);
    EXPECT_EQ(probe_rclone().detail, "已找到：" + exe.string());
    ::setenv("ZOLT_RCLONE_EXE", "/nowhere/rclone", 1);
    // The row names the configured path, which shows the user which setting points nowhere.
    auto missing = probe_rclone();
    EXPECT_EQ(missing.status, "missing");
    EXPECT_EQ(missing.detail.rfind("未找到 rclone（已配置：/nowhere/rclone）。", 0), 0u);
    ::unsetenv("ZOLT_RCLONE_EXE");

    EXPECT_EQ(probe_browser_bookmarks().status, "missing");
    test::write_text(root() / "config" / "google-chrome" / "Default" / "Bookmarks", "{}");
    test::write_text(root() / "config" / "google-chrome" / "Profile 2" / "Bookmarks", "{}");
    // A profile folder without a Bookmarks file adds nothing, so Default and Profile 2 make the
    // two that are counted below.
    fs::create_directories(root() / "config" / "google-chrome" / "Profile 1");
    fs::create_directories(
        root() / "config" / "chromium" / "Default" / "Bookmarks"); // a folder does not count
    auto bookmarks = probe_browser_bookmarks();
    EXPECT_EQ(bookmarks.status, "ok");
    EXPECT_EQ(bookmarks.detail, "找到 2 个书签文件（由 zolt-file 网关提供给 QFD）。");
}

} // namespace

} // namespace qf::deps_probe
