/*
 * Runs a real bridge server on the loopback address and talks to it over HTTP, checking who is let
 * in, what is answered and how event streams behave under load. The fixture starts a fresh server
 * for each test and derives the host, origin and cookie from its port and token, so the
 * credentials fit that one server only. Most tests use an HTTP client; raw sockets serve where a
 * request must stay unfinished or a stream must be closed at a chosen moment. Events go from a
 * broadcast on the server to the open streams, which threads or sockets read while the test goes
 * on.
 */
#include "bridge/bridge_server.h"
#include "common/app_paths.h"
#include "common/json_full.h"
#include "shell/assets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using qf::bridge::BridgeServer;

class Bridge : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed start is a fatal failure in SetUp, and GoogleTest then skips the test body. The
        // tests can therefore use the server pointer without a check.
        auto started = BridgeServer::start({});
        ASSERT_TRUE(started.has_value()) << started.error().message;
        m_server = std::move(*started);
    }
    // The port is known only once the server runs, so this and the helpers built on it ask the
    // current server each time. After a test replaces the server they give the new values, but
    // strings made earlier are stale.
    std::string host() const { return "127.0.0.1:" + std::to_string(m_server->port()); }
    std::string origin() const { return "http://" + host(); }
    std::string cookie() const { return m_server->cookie_name() + "=" + m_server->token(); }
    httplib::Client client() const { return httplib::Client("127.0.0.1", m_server->port()); }
    std::unique_ptr<BridgeServer> m_server;
};

TEST_F(Bridge, PrintsALoopbackUrlWithItsToken)
{
    // The token sits in the fragment of the URL, which browsers do not send with a request.
    EXPECT_EQ(m_server->url(), "http://" + host() + "/#token=" + m_server->token());
    EXPECT_EQ(m_server->token().size(), 64u);
    // The second bridge runs beside the first one, so this also shows that two can be up at once,
    // each with a token of its own.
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
    // The token value is the right one. Only the cookie name differs, so the 401 shows that a
    // bridge does not accept a token under another bridge's name.
    auto wrong_cookie = "qfd_bridge_1=" + m_server->token(); // another port's cookie
    // Two kinds of refusal are kept apart. The rows with 401 lack valid credentials; the rows with
    // 403 carry a valid token or cookie and fail on where the request comes from. A new 403 row
    // needs valid credentials too, or it would not show that the origin was the reason.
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
        // The result is empty when no response came at all, so it has to be checked before the
        // status is read.
        ASSERT_TRUE(result) << c.what;
        EXPECT_EQ(result->status, c.status) << c.what;
        // The status alone would not show that the command's answer stayed out of the body. The
        // text searched for is part of what the health command returns.
        EXPECT_EQ(result->body.find("Quenfold\",\"version"), std::string::npos) << c.what;
    }
}

TEST_F(Bridge, TokenlessPageLoadGetsOnlyTheHandshake)
{
    // No header is sent here, as when a browser opens the address for the first time. The answer
    // is a 401 that still has a page as its body, but not the application's entry page.
    auto result = client().Get("/");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 401);
    EXPECT_NE(result->body.find("#token="), std::string::npos);
    EXPECT_EQ(result->body.find("id=\"app\""), std::string::npos);
    // The policy allows the page's script by the hash of its text, so the inline script runs
    // without inline scripts being allowed in general.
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
    // An unknown command is reported in the JSON body. Text that is not JSON, further down, is
    // refused with status 400 and still gets a JSON body with "ok" set to false.
    auto unknown = cli.Post("/ipc/no_such_command", page, "{}", "application/json");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(qf::parse_json(unknown->body).value()["error"], "Command no_such_command not found");

    auto bad = cli.Post("/ipc/health_get", page, "{not json", "application/json");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
    EXPECT_EQ(qf::parse_json(bad->body).value()["ok"], false);

    // The path names no file, so the lookup falls back to the entry page. The status has to be 200
    // and not 404, or a reload on a route would fail.
    auto route = cli.Get("/settings/about", page);
    ASSERT_TRUE(route);
    EXPECT_EQ(route->status, 200);
    EXPECT_EQ(route->get_header_value("Content-Type"), "text/html");
    EXPECT_NE(route->body.find("id=\"app\""), std::string::npos);
    EXPECT_NE(
        route->get_header_value("Content-Security-Policy").find("default-src 'self'"), std::string::npos);
}

// The one shell request a browser tab is answered for: the configuration folder, with the token only.
TEST_F(Bridge, AnswersTheConfigurationFolderAsAShellRequest)
{
    auto cli = client();
    httplib::Headers page { { "Cookie", cookie() }, { "Origin", origin() } };
    auto folder = cli.Post("/shell/path.appConfigDir", page, "{}", "application/json");
    ASSERT_TRUE(folder);
    auto answer = qf::parse_json(folder->body).value();
    EXPECT_EQ(answer["ok"], true) << folder->body;
    // The expected folder comes from the resolver itself and not from a fixed string, so the test
    // holds on any machine and for any user.
    EXPECT_EQ(answer["value"], qf::resolve_app_config_dir().value().string());
    auto unknown = cli.Post("/shell/window.close", page, "{}", "application/json");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(qf::parse_json(unknown->body).value()["error"], "unknown shell request window.close");
    // This call passes no headers, so it has neither cookie nor token. It repeats the path that
    // was answered above, which leaves the missing credentials as the only difference.
    auto refused = cli.Post("/shell/path.appConfigDir", "{}", "application/json");
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->status, 200);
}

TEST_F(Bridge, SendsFilesAsStoredAndAnswersUncompressed)
{
    auto cli = client();
    // Without this the client could undo the compression itself, and the body could not be
    // compared with the stored bytes.
    cli.set_decompress(false);
    auto const& files = qf::shell::embedded_files();
    auto script
        = std::find_if(files.begin(), files.end(), [](auto const& f) { return f.path.ends_with(".js"); });
    ASSERT_NE(script, files.end());
    // The length is given explicitly because compressed data can contain zero bytes, at which a C
    // string would end.
    std::string const stored(
        reinterpret_cast<char const*>(script->compressed.data()), script->compressed.size());
    auto decoded = qf::shell::decode_file(*script);
    ASSERT_TRUE(decoded);

    struct Case {
        char const* accept;
        bool brotli;
    };
    // A quality of zero means "not acceptable" in HTTP, so finding "br" in the header is not
    // enough: "br;q=0" has to get the decoded file.
    Case const cases[] = {
        { "gzip, deflate, br, zstd", true }, // what chromium sends
        { "br;q=1.0", true },
        { "br;q=0", false },
        { "gzip, deflate", false },
        { "", false },
    };
    for (auto const& c : cases) {
        httplib::Headers headers { { "Cookie", cookie() } };
        // For the empty row no header is added, which is different from sending an empty one.
        if (*c.accept)
            headers.emplace("Accept-Encoding", c.accept);
        auto file = cli.Get(std::string(script->path).c_str(), headers);
        ASSERT_TRUE(file) << c.accept;
        EXPECT_EQ(file->status, 200) << c.accept;
        EXPECT_EQ(file->get_header_value("Content-Encoding"), c.brotli ? "br" : "") << c.accept;
        // The header is expected on uncompressed answers too. Otherwise a cache could hand one
        // form of the file to a client that asked for the other.
        EXPECT_EQ(file->get_header_value("Vary"), "Accept-Encoding") << c.accept;
        // The bodies are compared inside EXPECT_TRUE so that a failure does not print a whole
        // script or binary data.
        EXPECT_TRUE(file->body == (c.brotli ? stored : *decoded)) << c.accept;

        // Command answers stay uncompressed even for clients that accept brotli; the same headers
        // are used to show it.
        auto answer = cli.Post("/ipc/health_get", headers, "{}", "application/json");
        ASSERT_TRUE(answer) << c.accept;
        EXPECT_EQ(answer->get_header_value("Content-Encoding"), "") << c.accept;
        EXPECT_TRUE(answer->body.starts_with(R"({"ok":true,"value":{)")) << c.accept;
    }
}

TEST_F(Bridge, StreamsEventsToConnectedPages)
{
    std::atomic<bool> got { false };
    // Only the reader thread touches this string until the join below, so it needs no lock. The
    // atomic flag is what the two threads share while both run.
    std::string received;
    std::thread reader([&] {
        auto cli = client();
        cli.set_read_timeout(120, 0);
        cli.Get("/events", { { "Cookie", cookie() } }, [&](char const* data, size_t size) {
            received.append(data, size);
            // The search covers the text collected so far and not just the new piece, because an
            // event can arrive split over several reads.
            if (received.find("\"event\":\"file-ops-progress\"") != std::string::npos) {
                got = true;
                // Returning false makes the client drop the connection, which ends the request and
                // lets the thread finish.
                return false;
            }
            return true;
        });
    });
    // Until the stream has connected and taken an event, with a cap that a busy machine stays far under.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // The event is sent again and again because a broadcast made before the stream is registered
    // does not reach it. A single one could be lost.
    while (!got && std::chrono::steady_clock::now() < deadline) {
        m_server->broadcast("file-ops-progress", qf::Json { { "taskId", "t1" } });
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    reader.join();
    EXPECT_TRUE(got);
    EXPECT_NE(
        received.find(R"(data: {"event":"file-ops-progress","payload":{"taskId":"t1"}})"), std::string::npos);
}

} // namespace

namespace {

// A raw loopback connection that sends what it is given and then nothing.
int raw_connection(int port, std::string const& sent)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        // On failure the caller gets -1 and has nothing to close. Otherwise the descriptor is the
        // caller's to close.
        return -1;
    }
    // If the server has already closed the connection, MSG_NOSIGNAL turns the SIGPIPE that would
    // end the test process into an ordinary error.
    if (!sent.empty())
        (void)::send(fd, sent.data(), sent.size(), MSG_NOSIGNAL);
    return fd;
}

} // namespace

// Fills the stream slots, adds 20 connections with half a request and 45 silent ones, and then
// expects a command to be answered. With the 32 streams that makes 97 connections held open, so a
// server that ties a worker to each of them runs out unless it has more workers than that.
TEST_F(Bridge, LongLivedAndSlowConnectionsNeverStarveACommand)
{
    // This has to equal the number of streams the bridge keeps. If it is lower, the extra stream
    // is accepted; if it is higher, the count below is not reached.
    constexpr size_t STREAMS = 32;
    std::atomic<size_t> connected { 0 };
    std::vector<std::thread> readers;
    for (size_t i = 0; i < STREAMS; ++i) {
        readers.emplace_back([&] {
            auto cli = client();
            cli.set_read_timeout(120, 0);
            bool counted = false;
            cli.Get("/events", { { "Cookie", cookie() } }, [&](char const*, size_t) {
                // Only the first piece of data counts, so the total is the number of streams and
                // not of chunks. The callback goes on returning true to keep its slot occupied.
                if (!counted)
                    ++connected;
                counted = true;
                return true;
            });
        });
    }
    // 6000 rounds of 10 milliseconds make a cap of one minute.
    for (int i = 0; i < 6000 && connected < STREAMS; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(connected.load(), STREAMS);
    // One stream more than the bridge keeps is refused at once.
    auto extra = client().Get("/events", { { "Cookie", cookie() } });
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->status, 503);

    std::vector<int> sockets;
    // The request stops after the Host value, without the blank line that ends the headers, so the
    // server has to go on waiting for the rest.
    for (int i = 0; i < 20; ++i)
        sockets.push_back(
            raw_connection(m_server->port(), "POST /ipc/health_get HTTP/1.1\r\nHost: " + host()));
    for (int i = 0; i < 45; ++i)
        sockets.push_back(raw_connection(m_server->port(), ""));

    auto cli = client();
    cli.set_read_timeout(60, 0);
    // No task has this id, so the command has nothing to cancel and answers false at once. What
    // matters is that an answer comes within the read timeout.
    auto answer = cli.Post("/ipc/file_ops_cancel", { { "Authorization", "Bearer " + m_server->token() } },
        R"({"taskId":"none"})", "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, R"({"ok":true,"value":false})");

    for (int fd : sockets)
        if (fd >= 0)
            ::close(fd);
    // The server has to stop before the joins. The readers never end their requests themselves, so
    // without this the first join would wait for good.
    m_server->stop();
    for (auto& reader : readers)
        reader.join();
}

namespace {

// What a raw connection receives until `until` has come or the connection ends (a receive waits at most a
// minute, a cap that only a hung server reaches).
std::string read_until(int fd, std::string_view until, std::string text = {})
{
    timeval cap { 60, 0 };
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &cap, sizeof cap);
    char buffer[4096];
    // Text handed in is searched before anything is received, so a marker that came with an
    // earlier read returns at once. The result can hold more than the marker, which is why callers
    // pass it back in for the next wait.
    while (text.find(until) == std::string::npos) {
        auto got = ::recv(fd, buffer, sizeof buffer, 0);
        // Zero means that the other side closed the connection, and a negative value an error or
        // the time limit. In both cases the caller gets what has come so far and has to check it.
        if (got <= 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
    }
    return text;
}

} // namespace

// A page that reloads closes its event stream and opens another. The closed stream gives its slot back at
// once, also when nothing is written to it for a long time, so reloads beyond the number of slots keep
// getting events.
TEST_F(Bridge, ClosedEventStreamsGiveTheirSlotBack)
{
    // The fixture's server runs with default options, so it is replaced by one with a keep-alive
    // interval longer than the test.
    m_server.reset();
    BridgeServer::Options options;
    options.keep_alive = std::chrono::hours(1); // no keep-alive write finds a closed stream out
    auto started = BridgeServer::start(options);
    ASSERT_TRUE(started.has_value()) << started.error().message;
    m_server = std::move(*started);
    // Built after the new server is in place, because the host and cookie hold its port and token.
    auto const request = "GET /events HTTP/1.1\r\nHost: " + host() + "\r\nCookie: " + cookie() + "\r\n\r\n";

    // A connected stream, waiting for a free slot as long as the cap allows; -1 when none came.
    auto open_stream = [&](std::string& received) {
        auto const cap = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < cap) {
            int fd = raw_connection(m_server->port(), request);
            if (fd < 0)
                return -1;
            received = read_until(fd, "\r\n\r\n");
            if (received.starts_with("HTTP/1.1 200")) {
                // The marker may already have come with the headers. Passing the text along keeps
                // those bytes and avoids waiting for a line that will not be sent again.
                received = read_until(fd, ": connected", received);
                return fd;
            }
            ::close(fd);
            // A refused attempt is closed and tried again, since the server may need a moment to
            // notice that the previous stream was closed.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    };
    // 40 reloads are more than the 32 streams that fit at once. If closed streams kept their
    // slots, the 33rd round would find none free and run into the cap.
    for (int reload = 0; reload < 40; ++reload) {
        SCOPED_TRACE(reload);
        std::string received;
        int fd = open_stream(received);
        ASSERT_GE(fd, 0) << "no slot came free: " << received;
        EXPECT_NE(received.find(": connected"), std::string::npos);
        ::close(fd);
    }

    std::string received;
    int fd = open_stream(received);
    ASSERT_GE(fd, 0) << received;
    std::atomic<bool> done { false };
    // The main thread blocks in a receive, so another one has to broadcast. It gives up after 2400
    // rounds of 25 milliseconds, about a minute.
    std::thread sender([&] {
        for (int i = 0; i < 2400 && !done; ++i) {
            m_server->broadcast("file-ops-progress", qf::Json { { "taskId", "after-reloads" } });
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    });
    received = read_until(fd, "after-reloads", received);
    // The flag ends the loop at its next check. The join has to follow before the locals that the
    // thread refers to go out of scope.
    done = true;
    sender.join();
    ::close(fd);
    EXPECT_NE(received.find(R"(data: {"event":"file-ops-progress","payload":{"taskId":"after-reloads"}})"),
        std::string::npos);
}
