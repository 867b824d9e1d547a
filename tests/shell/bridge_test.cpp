#include "bridge/bridge_server.h"
#include "common/json_full.h"

#include <gtest/gtest.h>

#include <atomic>
#include <httplib.h>
#include <thread>

namespace {

using qf::bridge::BridgeServer;

class Bridge : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto started = BridgeServer::start({});
        ASSERT_TRUE(started.has_value()) << started.error().message;
        m_server = std::move(*started);
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(m_server->port()); }
    std::string origin() const { return "http://" + host(); }
    std::string cookie() const { return m_server->cookie_name() + "=" + m_server->token(); }
    httplib::Client client() const { return httplib::Client("127.0.0.1", m_server->port()); }
    std::unique_ptr<BridgeServer> m_server;
};

TEST_F(Bridge, PrintsALoopbackUrlWithItsToken)
{
    EXPECT_EQ(m_server->url(), "http://" + host() + "/#token=" + m_server->token());
    EXPECT_EQ(m_server->token().size(), 64u);
    auto other = BridgeServer::start({});
    ASSERT_TRUE(other.has_value());
    EXPECT_NE((*other)->token(), m_server->token());
}

TEST_F(Bridge, RefusesRequestsWithoutTheTokenOrFromElsewhere)
{
    struct Case {
        char const* what;
        char const* method;
        std::string path;
        httplib::Headers headers;
        int status;
    };
    auto bearer = "Bearer " + m_server->token();
    auto wrong_cookie = "qfd_bridge_1=" + m_server->token(); // another port's cookie
    Case const cases[] = {
        { "no token", "POST", "/ipc/health_get", {}, 401 },
        { "wrong token", "POST", "/ipc/health_get", { { "Authorization", "Bearer 00" } }, 401 },
        { "token of another bridge", "GET", "/index.html", { { "Cookie", wrong_cookie } }, 401 },
        { "no token for a file", "GET", "/assets/", {}, 401 },
        { "no token for events", "GET", "/events", {}, 401 },
        { "foreign origin", "POST", "/ipc/health_get",
            { { "Authorization", bearer }, { "Origin", "http://evil.example" } }, 403 },
        { "opaque origin", "POST", "/ipc/health_get", { { "Cookie", cookie() }, { "Origin", "null" } }, 403 },
        { "other port", "POST", "/ipc/health_get",
            { { "Authorization", bearer }, { "Origin", "http://127.0.0.1:1" } }, 403 },
        { "rebound host name", "POST", "/ipc/health_get",
            { { "Authorization", bearer }, { "Host", "evil.example:" + std::to_string(m_server->port()) } },
            403 },
        { "cross-site fetch", "GET", "/", { { "Cookie", cookie() }, { "Sec-Fetch-Site", "cross-site" } },
            403 },
    };
    for (auto const& c : cases) {
        auto cli = client();
        auto result = std::string(c.method) == "POST"
            ? cli.Post(c.path.c_str(), c.headers, "{}", "application/json")
            : cli.Get(c.path.c_str(), c.headers);
        ASSERT_TRUE(result) << c.what;
        EXPECT_EQ(result->status, c.status) << c.what;
        EXPECT_EQ(result->body.find("Quenfold\",\"version"), std::string::npos) << c.what;
    }
}

TEST_F(Bridge, TokenlessPageLoadGetsOnlyTheHandshake)
{
    auto result = client().Get("/");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 401);
    EXPECT_NE(result->body.find("#token="), std::string::npos);
    EXPECT_EQ(result->body.find("id=\"app\""), std::string::npos);
    EXPECT_NE(
        result->get_header_value("Content-Security-Policy").find("script-src 'sha256-"), std::string::npos);
}

TEST_F(Bridge, AnswersCommandsAndFilesWithTheToken)
{
    auto cli = client();
    auto health = cli.Post(
        "/ipc/health_get", { { "Authorization", "Bearer " + m_server->token() } }, "{}", "application/json");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    auto answer = qf::parse_json(health->body);
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["ok"], true);
    EXPECT_EQ((*answer)["value"]["name"], "Quenfold");

    // The browser's way: the session cookie and its own origin.
    httplib::Headers page { { "Cookie", cookie() }, { "Origin", origin() } };
    auto unknown = cli.Post("/ipc/no_such_command", page, "{}", "application/json");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(qf::parse_json(unknown->body).value()["error"], "Command no_such_command not found");

    auto bad = cli.Post("/ipc/health_get", page, "{not json", "application/json");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
    EXPECT_EQ(qf::parse_json(bad->body).value()["ok"], false);

    auto route = cli.Get("/settings/about", page);
    ASSERT_TRUE(route);
    EXPECT_EQ(route->status, 200);
    EXPECT_EQ(route->get_header_value("Content-Type"), "text/html");
    EXPECT_NE(route->body.find("id=\"app\""), std::string::npos);
    EXPECT_NE(
        route->get_header_value("Content-Security-Policy").find("default-src 'self'"), std::string::npos);
}

TEST_F(Bridge, StreamsEventsToConnectedPages)
{
    std::atomic<bool> got { false };
    std::string received;
    std::thread reader([&] {
        auto cli = client();
        cli.set_read_timeout(10, 0);
        cli.Get("/events", { { "Cookie", cookie() } }, [&](char const* data, size_t size) {
            received.append(data, size);
            if (received.find("\"event\":\"file-ops-progress\"") != std::string::npos) {
                got = true;
                return false;
            }
            return true;
        });
    });
    for (int i = 0; i < 200 && !got; ++i) {
        m_server->broadcast("file-ops-progress", qf::Json { { "taskId", "t1" } });
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    reader.join();
    EXPECT_TRUE(got);
    EXPECT_NE(
        received.find(R"(data: {"event":"file-ops-progress","payload":{"taskId":"t1"}})"), std::string::npos);
}

} // namespace
