// A loopback HTTP server plays the file gateway: the real HTTP client's size cap and time-out, then the
// eight commands end to end through qfd-ipc (gateway up, gateway down with Debian's rclone, and the
// gateway address set through settings_set).

#include "common/json_full.h"
#include "common/process.h"
#include "platform/http_client.h"
#include "providers/service.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <httplib.h>
#include <thread>

namespace qf::providers {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Registers its routes, binds a free port and serves from its own thread, so handlers run beside
// the test body. The request counter and the failure switch are atomic for that reason, and
// release is guarded by mutex.
class LoopbackGateway {
public:
    LoopbackGateway()
    {
        server.Get("/health", [](httplib::Request const&, httplib::Response& res) {
            res.set_content(R"({"ok":true})", "application/json");
        });
        server.Get("/api/backends", [this](httplib::Request const&, httplib::Response& res) {
            ++backend_requests;
            if (backends_fail) {
                res.status = 500;
                return;
            }
            // Two backends go out, yet the tests expect one row and a backendCount of 1 from the
            // service.
            res.set_content(R"({"backends":[{"id":"webdav","name":"WebDAV","description":"d","healthy":true,
                "capabilities":["list"]},{"id":"search","name":"S","description":"","healthy":true}]})",
                "application/json");
        });
        server.Get("/api/list", [this](httplib::Request const& req, httplib::Response& res) {
            // httplib hands over the decoded parameter, so a test can compare this with the plain
            // uri it asked for. It goes into the reply's JSON unescaped, so a test uri must hold
            // no quote or backslash.
            last_uri = req.get_param_value("uri");
            res.set_content(R"({"uri":")" + last_uri + R"(","backend":"webdav","entries":[
                {"name":"a.txt","uri":"zolt://webdav/a.txt","is_dir":false,"is_file":true,"size":3}]})",
                "application/json");
        });
        server.Get("/api/download", [](httplib::Request const& req, httplib::Response& res) {
            res.set_content(R"({"uri":")" + req.get_param_value("uri")
                    + R"(","local_path":"/srv/a.txt","backend":"webdav","size":3,"ok":true})",
                "application/json");
        });
        server.Get("/big", [](httplib::Request const&, httplib::Response& res) {
            res.set_content("[" + std::string(100000, ' ') + "]", "application/json");
        });
        server.Get("/stall", [this](httplib::Request const&, httplib::Response& res) {
            std::unique_lock lock(mutex);
            // Holds the reply until the destructor sets release, or 60 seconds at most. The
            // predicate is checked before waiting, so a release set earlier is not missed.
            released.wait_for(lock, 60s, [this] { return release; });
            res.set_content("{}", "application/json");
        });
        // Binding comes before the thread starts, so url() has the real port once the constructor
        // returns.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        // Waits until the server runs, so the first request finds it up and the destructor's
        // stop() has a running server to end.
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~LoopbackGateway()
    {
        {
            // A stalled handler has to be let go before stop() and join(), or the server thread
            // would wait for it, up to the 60 seconds of its wait. The inner block frees the mutex
            // before the waiter is woken.
            std::scoped_lock lock(mutex);
            release = true;
        }
        released.notify_all();
        server.stop();
        thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }

    httplib::Server server;
    std::thread thread;
    int port { 0 };
    std::string last_uri;
    std::atomic<int> backend_requests { 0 };
    std::atomic<bool> backends_fail { false };
    std::mutex mutex;
    std::condition_variable released;
    bool release { false };
};

// qfd-ipc --lines driven one request at a time.
class IpcSession {
public:
    // The child keeps the environment it was started with, so a test must set its variables before
    // it creates the session.
    IpcSession()
    {
        process::SpawnOptions options;
        options.argv = { (qf::test::build_bin_dir() / "qfd-ipc").string(), "--lines" };
        options.in = process::Stdio::Pipe;
        options.out = process::Stdio::Pipe;
        options.err = process::Stdio::Null;
        child.emplace(process::Child::spawn(options).value());
    }
    ~IpcSession()
    {
        // Closing stdin tells the child that no more requests come. Waiting with the pipe still
        // open could block for good, as the child would go on waiting for a line.
        child->stdin_pipe().reset();
        (void)child->wait();
    }
    Json ask(std::string const& cmd, Json args = Json::object())
    {
        Json line = { { "cmd", cmd }, { "args", std::move(args) } };
        // The compact form has no raw line breaks, so the newline marks the end of the request.
        // One line is read back for each line sent, which keeps answers paired with their
        // questions.
        auto text = dump_compact(line) + "\n";
        EXPECT_EQ(
            ::write(child->stdin_pipe().get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
        auto reply = qf::test::read_line(child->stdout_pipe().get(), m_buffer);
        if (!reply)
            return Json { { "err", "no answer" } };
        // Text that isn't JSON becomes a null value, so the caller's expectation on "ok" or "err"
        // fails instead of the parse throwing.
        return parse_json(*reply).value_or(Json());
    }

private:
    std::optional<process::Child> child;
    std::string m_buffer;
};

class GatewayTest : public qf::test::IsolatedTest {
protected:
    // Variables belong to the whole test process, so they are removed here, even after a failed
    // assertion. SettingTheGatewayAddressTakesEffectAtOnce, for one, sets none and expects the
    // default address first.
    void TearDown() override
    {
        unsetenv("ZOLT_GATEWAY_URL");
        unsetenv("RCLONE_CONFIG");
    }
    LoopbackGateway gateway;
};

} // namespace

TEST_F(GatewayTest, TheRealClientRefusesOversizedRepliesAndStopsAtItsTimeOut)
{
    ServiceOptions options;
    options.http = std::make_shared<platform::HostHttpClient const>();
    options.max_reply_bytes = 4096;
    options.connect_before_health = true; // as the program builds it
    ProviderService service(std::move(options));
    auto big = service.file_gateway_get_json(gateway.url(), "/big", 15);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().message,
        "zolt-file gateway request failed (" + gateway.url() + "/big): the reply is larger than 4096 bytes");
    // The handler holds its reply far longer than the time-out of 1 given here, so the call must
    // give up by itself.
    auto slow = service.file_gateway_get_json(gateway.url(), "/stall", 1);
    ASSERT_FALSE(slow);
    EXPECT_NE(slow.error().message.find("timed out"), std::string::npos) << slow.error().message;
    auto closed = service.file_gateway_get_json("http://127.0.0.1:1", "/health", 2);
    ASSERT_FALSE(closed);
    // rfind with position 0 matches only at the start, so the test fixes the prefix and leaves the
    // client's own reason open.
    EXPECT_EQ(
        closed.error().message.rfind("zolt-file gateway request failed (http://127.0.0.1:1/health): ", 0),
        0u);
}

TEST_F(GatewayTest, TheCommandsSpeakToARunningGateway)
{
    // The address goes in with a trailing slash, and baseUrl below is expected without it.
    // backendCount is null there, as no listing has been asked for yet.
    setenv("ZOLT_GATEWAY_URL", (gateway.url() + "/").c_str(), 1);
    IpcSession ipc;
    EXPECT_EQ(dump_compact(ipc.ask("provider_gateway_status")),
        R"({"ok":{"online":true,"baseUrl":")" + gateway.url() + R"(","detail":null,"backendCount":null}})");
    auto backends = ipc.ask("provider_backends");
    ASSERT_EQ(backends["ok"].size(), 1u) << dump_compact(backends);
    EXPECT_EQ(backends["ok"][0]["source"], "gateway");
    EXPECT_EQ(ipc.ask("provider_gateway_status")["ok"]["backendCount"], 1);
    auto listing = ipc.ask("provider_list", { { "uri", "zolt://webdav/My Files/é" } });
    EXPECT_EQ(gateway.last_uri, "zolt://webdav/My Files/é");
    EXPECT_EQ(listing["ok"]["entries"][0]["name"], "a.txt");
    auto download = ipc.ask("provider_download", { { "uri", "zolt://webdav/a.txt" } });
    // The gateway's reply has no truncated, action or error, so this also pins what stands in for
    // them: false, null and null.
    EXPECT_EQ(dump_compact(download),
        R"({"ok":{"uri":"zolt://webdav/a.txt","localPath":"/srv/a.txt","backend":"webdav","size":3,"ok":true,"truncated":false,"action":null,"error":null}})");
    auto preload = ipc.ask("provider_preload");
    EXPECT_EQ(dump_compact(preload["ok"]["skipped"]), "[]");
    EXPECT_EQ(preload["ok"]["cached"], 2);
    // A null uri is accepted and answers 2, the number the preload reported as cached; a missing
    // uri is the error checked next.
    EXPECT_EQ(ipc.ask("provider_cache_invalidate", { { "uri", nullptr } })["ok"], 2);
    EXPECT_EQ(ipc.ask("provider_list", Json::object())["err"],
        "invalid args `uri` for command `provider_list`: command provider_list missing required key uri");
}

// The health view's gateway row and the providers' gateway status come from the one health service.
TEST_F(GatewayTest, TheHealthRowCountsTheGatewaysBackends)
{
    auto row_of = [](Json const& report) {
        for (auto const& item : report["ok"]["items"])
            if (item["id"] == "zolt_gateway")
                return item;
        return Json();
    };
    setenv("ZOLT_GATEWAY_URL", gateway.url().c_str(), 1);
    {
        // The row follows /health alone: a gateway whose backend list fails is online, and before any
        // listing no count is known.
        gateway.backends_fail = true;
        IpcSession ipc;
        auto row = row_of(ipc.ask("deps_probe_get"));
        EXPECT_EQ(row["status"], "ok");
        EXPECT_EQ(row["detail"], "在线 · " + gateway.url() + " · backends=0");
        // The server counts failing requests too, so zero shows that the probe asked for no
        // listing.
        EXPECT_EQ(gateway.backend_requests, 0);
        EXPECT_EQ(ipc.ask("provider_gateway_status")["ok"]["online"], true);
        // A listing tells the count, and the row shows it.
        gateway.backends_fail = false;
        EXPECT_TRUE(ipc.ask("provider_backends").contains("ok"));
        EXPECT_EQ(row_of(ipc.ask("deps_probe_get"))["detail"], "在线 · " + gateway.url() + " · backends=1");
        EXPECT_EQ(ipc.ask("provider_gateway_status")["ok"]["backendCount"], 1);
    }
    // The first session ended with its block; only a newly started one sees the changed address.
    setenv("ZOLT_GATEWAY_URL", "http://127.0.0.1:1", 1);
    IpcSession ipc;
    auto status = ipc.ask("provider_gateway_status")["ok"];
    auto row = row_of(ipc.ask("deps_probe_get"));
    EXPECT_EQ(row["status"], "missing");
    // The row must carry the very text the status gave as its detail.
    EXPECT_EQ(row["detail"], "离线 · http://127.0.0.1:1 · " + status["detail"].get<std::string>());
}

TEST_F(GatewayTest, WithoutTheGatewayRcloneListsAndDownloads)
{
    auto fixture = root() / "fixture";
    qf::test::write_text(fixture / "report 2024.txt", "numbers");
    qf::test::write_text(fixture / "日本.txt", "kana");
    qf::test::write_text(root() / "rclone.conf",
        "[disk]\ntype = local\n\n[fix]\ntype = alias\nremote = disk:" + fixture.string() + "\n");
    setenv("RCLONE_CONFIG", (root() / "rclone.conf").c_str(), 1);
    setenv("ZOLT_GATEWAY_URL", "http://127.0.0.1:1", 1);
    IpcSession ipc;
    auto remotes = ipc.ask("provider_list", { { "uri", "zolt://rclone" } });
    EXPECT_EQ(remotes["ok"]["entries"].size(), 2u) << dump_compact(remotes);
    auto root_listing = ipc.ask("provider_list", { { "uri", "zolt://root" } });
    EXPECT_EQ(root_listing["ok"]["entries"][0]["uri"], "zolt://rclone");
    auto files = ipc.ask("provider_list", { { "uri", "zolt://rclone/fix" } });
    ASSERT_EQ(files["ok"]["entries"].size(), 2u) << dump_compact(files);
    auto stat = ipc.ask("provider_stat", { { "uri", "zolt://rclone/fix/日本.txt" } });
    EXPECT_EQ(stat["ok"]["entry"]["size"], 4);
    auto resolved = ipc.ask("provider_resolve", { { "uri", "zolt://rclone/fix/report 2024.txt" } });
    EXPECT_EQ(resolved["ok"]["action"], "download");
    auto download = ipc.ask("provider_download", { { "uri", "zolt://rclone/fix/report 2024.txt" } });
    // Stops the test on failure, as get<std::string>() below throws when localPath isn't a string.
    ASSERT_TRUE(download["ok"]["ok"].get<bool>()) << dump_compact(download);
    fs::path saved = download["ok"]["localPath"].get<std::string>();
    EXPECT_EQ(saved, root() / "data" / "com.quenfold.app" / "provider-downloads" / "report 2024.txt");
    EXPECT_EQ(qf::test::read_text(saved), "numbers");
    auto elsewhere = ipc.ask("provider_download", { { "uri", "zolt://webdav/a" } });
    // rclone doesn't stand in for a webdav uri, so with the gateway down this download is an
    // error.
    EXPECT_EQ(elsewhere["err"], DOWNLOAD_NEEDS_GATEWAY);
    auto backends = ipc.ask("provider_backends");
    ASSERT_EQ(backends["ok"].size(), 1u);
    EXPECT_EQ(backends["ok"][0]["id"], "rclone");
    EXPECT_EQ(backends["ok"][0]["detail"], "已配置 2 个 remote");
}

TEST_F(GatewayTest, SettingTheGatewayAddressTakesEffectAtOnce)
{
    IpcSession ipc;
    auto before = ipc.ask("provider_gateway_status");
    EXPECT_EQ(before["ok"]["baseUrl"], DEFAULT_GATEWAY_URL);
    // The saved value has spaces around it and a slash at its end; the address reported afterwards
    // has neither. The same child process answers before and after, so no restart is involved.
    auto saved = ipc.ask(
        "settings_set", { { "patch", { { "power.zoltGatewayUrl", " " + gateway.url() + "/ " } } } });
    ASSERT_TRUE(saved.contains("ok")) << dump_compact(saved);
    auto after = ipc.ask("provider_gateway_status");
    EXPECT_EQ(after["ok"]["baseUrl"], gateway.url());
    EXPECT_EQ(after["ok"]["online"], true);
    (void)ipc.ask("settings_set", { { "patch", { { "power.zoltGatewayUrl", nullptr } } } });
    // A null in the patch brings back the default address.
    EXPECT_EQ(ipc.ask("provider_gateway_status")["ok"]["baseUrl"], DEFAULT_GATEWAY_URL);
}

} // namespace qf::providers
