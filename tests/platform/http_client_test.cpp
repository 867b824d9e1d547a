/*
 * Exercises the program's HTTP client against a server in the same process, with no outside
 * network needed. SetUp registers routes that echo, redirect, send a body of a chosen size or hold
 * their reply, and each test builds an HttpRequest and looks at the outcome, status, body and
 * final address that perform returns. The held route shares a flag with TearDown, which must
 * release it before the server can be stopped. A last test without the server checks how addresses
 * are split and which of them may receive a secret.
 */
#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <httplib.h>
#include <mutex>
#include <thread>

namespace qf::platform {

namespace {

HostHttpClient const HTTP; // the program's client

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.Get("/hello", [](httplib::Request const& req, httplib::Response& res) {
            // Sends the received header back, so the test can see what really reached the server.
            res.set_header("X-Seen-Auth", req.get_header_value("Authorization"));
            res.set_content("hello", "text/plain");
        });
        server.Post("/echo", [](httplib::Request const& req, httplib::Response& res) {
            res.status = 201;
            // The type and the body are joined by a bar, so one comparison covers both.
            res.set_content(req.get_header_value("Content-Type") + "|" + req.body, "text/plain");
        });
        server.Get(R"(/size/(\d+))", [](httplib::Request const& req, httplib::Response& res) {
            res.set_content(std::string(std::stoul(req.matches[1]), 'x'), "text/plain");
        });
        server.Get(R"(/hop/(\d+))", [](httplib::Request const& req, httplib::Response& res) {
            int n = std::stoi(req.matches[1]);
            // /hop/n takes n + 1 redirects to reach /hello.
            res.set_redirect(n == 0 ? "/hello" : "/hop/" + std::to_string(n - 1));
        });
        server.Post("/see-other",
            [](httplib::Request const&, httplib::Response& res) { res.set_redirect("/method", 303); });
        // Registered for GET alone: a client that repeated its POST after the 303 would get a 404
        // instead of the method's name.
        server.Get("/method", [](httplib::Request const& req, httplib::Response& res) {
            res.set_content(req.method, "text/plain");
        });
        server.Get("/away", [](httplib::Request const&, httplib::Response& res) {
            // An address from a range reserved for documentation; the test refuses the hop before
            // any connection is made.
            res.set_redirect("http://192.0.2.1/elsewhere");
        });
        server.Get("/stall", [this](httplib::Request const&, httplib::Response& res) {
            // Holds the reply until the test ends (the client's own limit must end the exchange).
            std::unique_lock lock(mutex);
            // The predicate covers both spurious wake-ups and a release that came before the wait
            // began.
            released.wait(lock, [this] { return release; });
            res.set_content("late", "text/plain");
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The order matters. The flag is set under the mutex and the waiters are woken first, because
    // the server waits for its running handlers when it stops; with /stall still held, join()
    // would not return.
    void TearDown() override
    {
        {
            std::scoped_lock lock(mutex);
            release = true;
        }
        released.notify_all();
        server.stop();
        thread.join();
    }
    std::string url(std::string const& path) const
    {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
    // Leaves the other request fields at their defaults, under which a redirect is handed back
    // rather than followed.
    HttpResponse get(std::string const& path)
    {
        HttpRequest request;
        request.url = url(path);
        return HTTP.perform(request);
    }

    httplib::Server server;
    std::thread thread;
    int port { 0 };
    std::mutex mutex;
    std::condition_variable released;
    // Guarded by mutex; set once, by TearDown.
    bool release { false };
};

TEST_F(HttpClientTest, SendsHeadersAndBodiesAndReadsReplies)
{
    HttpRequest request;
    request.url = url("/hello");
    // The second header's value holds a line break, and the exchange must still complete normally.
    request.headers = { { "Authorization", "Bearer abc" }, { "X-Bad", "a\r\nInjected: 1" } };
    auto hello = HTTP.perform(request);
    ASSERT_TRUE(hello.done()) << hello.error;
    EXPECT_EQ(hello.status, 200);
    EXPECT_EQ(hello.body, "hello");
    // The lookup ignores case: the server set X-Seen-Auth.
    EXPECT_EQ(hello.header("x-seen-auth"), "Bearer abc");
    EXPECT_EQ(hello.header("content-type"), "text/plain");

    HttpRequest post;
    post.method = "POST";
    post.url = url("/echo");
    post.headers = { { "Content-Type", "application/json" } };
    post.body = R"({"a":1})";
    auto echo = HTTP.perform(post);
    ASSERT_TRUE(echo.done()) << echo.error;
    EXPECT_EQ(echo.status, 201);
    EXPECT_EQ(echo.body, R"(application/json|{"a":1})");

    auto missing = get("/nothing-here");
    // An error status is still a completed exchange; done() speaks of the transfer, not of the
    // status.
    EXPECT_TRUE(missing.done());
    EXPECT_EQ(missing.status, 404);
}

TEST_F(HttpClientTest, CapsTheReplyAndStreamsInChunks)
{
    HttpRequest request;
    request.url = url("/size/5000");
    // 5000 bytes against a limit of 4096: the outcome is TooLarge and the body is empty, not cut
    // to the first 4096.
    request.max_body_bytes = 4096;
    auto capped = HTTP.perform(request);
    EXPECT_EQ(capped.outcome, HttpOutcome::TooLarge);
    EXPECT_TRUE(capped.body.empty());

    request.max_body_bytes = 1 << 20;
    std::string streamed;
    // Once on_body is set, the data goes to it alone and the response's body stays empty.
    // Returning true asks for more, while false, as in the last request below, ends the exchange
    // as Cancelled.
    request.on_body = [&](std::string_view chunk) {
        streamed += chunk;
        return true;
    };
    auto whole = HTTP.perform(request);
    ASSERT_TRUE(whole.done()) << whole.error;
    EXPECT_EQ(streamed.size(), 5000u);
    EXPECT_TRUE(whole.body.empty());

    request.on_body = [](std::string_view) { return false; };
    EXPECT_EQ(HTTP.perform(request).outcome, HttpOutcome::Cancelled);
}

TEST_F(HttpClientTest, RedirectsAreAnsweredOrFollowedHopByHop)
{
    auto answered = get("/hop/1");
    EXPECT_TRUE(answered.done());
    EXPECT_EQ(answered.status, 302);

    HttpRequest request;
    request.url = url("/hop/2");
    request.max_redirects = 5;
    std::vector<std::string> seen;
    // Called before each hop with the absolute address, although the server sends relative ones.
    request.allow_redirect = [&](std::string const& next) {
        seen.push_back(next);
        return true;
    };
    auto followed = HTTP.perform(request);
    ASSERT_TRUE(followed.done()) << followed.error;
    EXPECT_EQ(followed.body, "hello");
    EXPECT_EQ(followed.url, url("/hello"));
    // /hop/2 takes three redirects, within the limit of 5, and the final /hello passes through the
    // callback too.
    EXPECT_EQ(seen, (std::vector<std::string> { url("/hop/1"), url("/hop/0"), url("/hello") }));

    // The same chain of three now exceeds the limit. Running out of hops is an outcome of its own,
    // and the last 302 is not returned as an answer.
    request.max_redirects = 2;
    EXPECT_EQ(HTTP.perform(request).outcome, HttpOutcome::RedirectRefused);

    request.url = url("/away");
    request.max_redirects = 5;
    request.allow_redirect
        = [](std::string const& next) { return is_loopback_host(parse_http_url(next)->host); };
    auto refused = HTTP.perform(request);
    EXPECT_EQ(refused.outcome, HttpOutcome::RedirectRefused);
    // The error has to name the refused target, so that the user can see where the redirect led.
    EXPECT_NE(refused.error.find("192.0.2.1"), std::string::npos);

    HttpRequest post;
    post.method = "POST";
    post.url = url("/see-other");
    post.body = "x";
    // One redirect is enough: the 303 turns the POST into a GET for /method, which answers with
    // the method it saw.
    post.max_redirects = 1;
    auto after = HTTP.perform(post);
    ASSERT_TRUE(after.done()) << after.error;
    EXPECT_EQ(after.body, "GET");
}

TEST_F(HttpClientTest, TimeOutsCancellationAndUnreachableHostsEndTheExchange)
{
    HttpRequest request;
    request.url = url("/stall");
    // /stall does not answer before TearDown, so only the client's own limit can end this
    // exchange.
    request.timeout = std::chrono::milliseconds(300);
    auto timed_out = HTTP.perform(request);
    EXPECT_EQ(timed_out.outcome, HttpOutcome::TimedOut) << timed_out.error;

    std::stop_source stop;
    // The limit is raised to a minute so that the stop request decides the outcome. It may come
    // before or during perform, and either way the result must be Cancelled.
    request.timeout = std::chrono::seconds(60);
    request.stop = stop.get_token();
    std::jthread stopper([&] { stop.request_stop(); });
    EXPECT_EQ(HTTP.perform(request).outcome, HttpOutcome::Cancelled);

    // A port nothing listens on (the server's own port after it stopped is not safe; port 1 is refused).
    HttpRequest closed;
    closed.url = "http://127.0.0.1:1/";
    EXPECT_EQ(HTTP.perform(closed).outcome, HttpOutcome::ConnectFailed);

    HttpRequest other_scheme;
    other_scheme.url = "file:///etc/passwd";
    auto refused = HTTP.perform(other_scheme);
    // Just the failure is fixed here, not which outcome describes it.
    EXPECT_FALSE(refused.done());
}

TEST(HttpUrl, HostsAreComparedAsTheClientParsesThem)
{
    // In these rows a secret may travel when the host is loopback or the scheme is https; plain
    // http to any other host is refused.
    struct Case {
        char const* url;
        char const* host;
        int port;
        bool loopback;
        bool secret; // a token may go there
    };
    for (auto c : {
             // The traps are in the host part. Text before @ is user information and not the host,
             // a name that merely begins with a loopback address is not loopback, and the brackets
             // of an IPv6 host are dropped. Without a port, 80 or 443 follows from the scheme.
             Case { "http://127.0.0.1:8080/a?b=1", "127.0.0.1", 8080, true, true },
             Case { "HTTPS://LocalHost/", "localhost", 443, true, true },
             Case { "http://[::1]:9/x", "::1", 9, true, true },
             Case { "http://127.0.0.1.evil.example/", "127.0.0.1.evil.example", 80, false, false },
             Case { "http://evil.example@127.0.0.1/", "127.0.0.1", 80, true, true },
             Case { "http://127.1.2.3/", "127.1.2.3", 80, true, true },
             Case { "http://10.0.0.1/", "10.0.0.1", 80, false, false },
             Case { "https://10.0.0.1:8443/", "10.0.0.1", 8443, false, true },
             Case { "http://127.0.0.1@10.0.0.1/", "10.0.0.1", 80, false, false },
         }) {
        auto parts = parse_http_url(c.url);
        ASSERT_TRUE(parts) << c.url;
        EXPECT_EQ(parts->host, c.host) << c.url;
        EXPECT_EQ(parts->port, c.port) << c.url;
        EXPECT_EQ(is_loopback_host(parts->host), c.loopback) << c.url;
        EXPECT_EQ(secret_may_travel_to(c.url), c.secret) << c.url;
    }
    // An address that does not parse as http or https must also be refused for secrets, not just
    // fail to parse.
    for (auto bad : { "ftp://127.0.0.1/", "/relative", "not a url", "file:///etc/passwd" }) {
        EXPECT_FALSE(parse_http_url(bad)) << bad;
        EXPECT_FALSE(secret_may_travel_to(bad)) << bad;
    }
}

} // namespace

} // namespace qf::platform
