/*
 * Makes signed release files with the minisign program and serves canned answers over loopback
 * HTTP. Test threads write the route table while server threads look paths up in it, so both sides
 * take the same mutex. One catch-all handler counts each request, copies the matching route and
 * plays it back: a hang first, then a delay, a redirect, a cut body or the plain body. Shutdown
 * has to wake the hanging handlers before the server thread can be joined.
 */
#include "feed_fixture.h"

#include "common/process.h"
#include "common/sha256.h"

#include <gtest/gtest.h>

namespace qf::test {

namespace fs = std::filesystem;

MinisignKey make_minisign_key(fs::path const& dir)
{
    fs::create_directories(dir);
    MinisignKey key;
    key.dir = dir;
    key.secret = dir / "test.key";
    // -W makes a key without a password, so no run stops at a prompt; -f replaces a pair left in
    // the folder.
    process::SpawnOptions options;
    options.argv
        = { "minisign", "-G", "-W", "-f", "-p", (dir / "test.pub").string(), "-s", key.secret.string() };
    auto run = process::run(options);
    EXPECT_TRUE(run && run->status.success()) << (run ? run->err : run.error().message);
    key.public_key = read_text(dir / "test.pub");
    return key;
}

std::string minisign_sign(
    MinisignKey const& key, std::string const& bytes, bool legacy, std::string const& trusted_comment)
{
    // A number per call gives each message its own file, so signatures made with one key folder do
    // not overwrite each other.
    static std::atomic<int> counter { 0 };
    auto file = key.dir / ("signed-" + std::to_string(counter++));
    write_text(file, bytes);
    process::SpawnOptions options;
    options.argv
        = { "minisign", "-S", "-s", key.secret.string(), "-m", file.string(), "-t", trusted_comment };
    if (legacy)
        options.argv.push_back("-l");
    auto run = process::run(options);
    EXPECT_TRUE(run && run->status.success()) << (run ? run->err : run.error().message);
    // minisign puts the signature beside the message: signed-0 gives signed-0.minisig.
    return read_text(fs::path(file.string() + ".minisig"));
}

std::string sha256_hex_of(std::string const& bytes) { return sha256_hex(bytes); }

FeedServer::FeedServer()
{
    m_server.Get(".*",
        [this](httplib::Request const& request, httplib::Response& response) { answer(request, response); });
    // Binding comes before the thread starts, so the port is known by the time the constructor
    // returns.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // Waits at most 2000 * 5 ms = 10 s for the accept loop to run.
    for (int i = 0; i < 2000 && !m_server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

FeedServer::~FeedServer()
{
    {
        std::scoped_lock lock(m_mutex);
        // Set under the mutex and announced before the stop: a handler held in answer() occupies a
        // server thread, and the join would wait for it forever.
        m_stopping = true;
    }
    m_stopped.notify_all();
    m_server.stop();
    m_thread.join();
}

void FeedServer::put(std::string const& path, std::string body, int status)
{
    std::scoped_lock lock(m_mutex);
    // Replaces the whole route, so an earlier hang, delay or redirect is dropped; the hit count
    // stays.
    m_routes[path] = Route { std::move(body), status, {}, false, {} };
}

void FeedServer::redirect(std::string const& path, std::string const& location)
{
    std::scoped_lock lock(m_mutex);
    m_routes[path] = Route { {}, 302, location, false, {} };
}

void FeedServer::hang(std::string const& path)
{
    std::scoped_lock lock(m_mutex);
    m_routes[path].hang = true;
}

void FeedServer::delay(std::string const& path, std::chrono::milliseconds delay)
{
    std::scoped_lock lock(m_mutex);
    // Changes an existing route and keeps its body, so a delay belongs after put(), which would
    // reset it.
    m_routes[path].delay = delay;
}

void FeedServer::cut(std::string const& path, std::string body)
{
    std::scoped_lock lock(m_mutex);
    m_routes[path] = Route {};
    m_routes[path].body = std::move(body);
    m_routes[path].cut = true;
}

std::string FeedServer::url(std::string const& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

int FeedServer::hits(std::string const& path) const
{
    std::scoped_lock lock(m_mutex);
    auto it = m_hits.find(path);
    return it == m_hits.end() ? 0 : it->second;
}

void FeedServer::answer(httplib::Request const& request, httplib::Response& response)
{
    Route route;
    {
        std::unique_lock lock(m_mutex);
        // Counted before the lookup, so requests for unknown paths show in hits() as well.
        ++m_hits[request.path];
        auto it = m_routes.find(request.path);
        if (it == m_routes.end()) {
            response.status = 404;
            return;
        }
        // A copy lets the delay and the reply run without the mutex, while tests change routes and
        // other requests are answered.
        route = it->second;
        if (route.hang) {
            // Held until the server stops; the client's time limit ends the exchange first.
            m_stopped.wait(lock, [this] { return m_stopping; });
            response.status = 503;
            return;
        }
    }
    if (route.delay.count() > 0)
        std::this_thread::sleep_for(route.delay); // the server is slow; the client measures it
    if (!route.location.empty()) {
        response.set_redirect(route.location);
        response.set_content("Moved to " + route.location, "text/plain"); // as most servers say it
        return;
    }
    response.status = route.status;
    if (route.cut) {
        auto body = std::make_shared<std::string>(route.body);
        // The provider runs after this function has returned, so it shares ownership of the body.
        // With 10 bytes, the first call announces 10 and sends 5; the next comes at offset 5 and
        // ends the exchange.
        response.set_content_provider(body->size(), "application/octet-stream",
            [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset > 0)
                    return false; // the connection ends with half the announced bytes
                sink.write(body->data(), body->size() / 2);
                return true;
            });
        return;
    }
    response.set_content(route.body, "application/octet-stream");
}

} // namespace qf::test
