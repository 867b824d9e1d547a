/*
 * Runs an HTTP server inside the test process, with one handler for all GET and POST paths. A
 * request is recorded first, then meets the token check, the vault's paths and the table of set
 * replies in that order, and the first that applies answers it. The test's thread and the server's
 * threads share this state under m_mutex. A hung or stalled reply waits outside the handler's
 * locked block, so other requests and the test's own calls go on meanwhile.
 */
#include "fake_service.h"

#include <chrono>

namespace qf::test {

FakeKnowledgeService::FakeKnowledgeService()
{
    auto handler
        = [this](httplib::Request const& request, httplib::Response& response) { handle(request, response); };
    m_server.Get(".*", handler);
    m_server.Post(".*", handler);
    // The port is bound before the thread starts, so m_port is written while no other thread can
    // read it.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // Without this wait the destructor of a short-lived object could call stop() before the server
    // runs, and join() would then have nothing to end it.
    while (!m_server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

FakeKnowledgeService::~FakeKnowledgeService()
{
    {
        std::scoped_lock lock(m_mutex);
        m_released = true;
    }
    // The waiting handlers are woken before stop(): the listening thread ends only after its
    // handlers return, so join() could otherwise last until their 60 s run out.
    m_release_cv.notify_all();
    m_server.stop();
    m_thread.join();
}

void FakeKnowledgeService::reply(std::string const& path, Reply reply)
{
    std::scoped_lock lock(m_mutex);
    m_replies[path] = std::move(reply);
}

void FakeKnowledgeService::reply_json(std::string const& path, std::string body, int status)
{
    Reply r;
    r.status = status;
    r.body = std::move(body);
    reply(path, std::move(r));
}

void FakeKnowledgeService::play_vault(std::string const& entry, std::string const& secret)
{
    std::scoped_lock lock(m_mutex);
    m_vault.emplace(entry, secret);
}

void FakeKnowledgeService::require_token(std::string token)
{
    std::scoped_lock lock(m_mutex);
    m_token = std::move(token);
}

std::vector<FakeKnowledgeService::Seen> FakeKnowledgeService::seen() const
{
    std::scoped_lock lock(m_mutex);
    return m_seen;
}

void FakeKnowledgeService::forget()
{
    std::scoped_lock lock(m_mutex);
    m_seen.clear();
}

void FakeKnowledgeService::wait_for_release()
{
    std::unique_lock lock(m_mutex);
    m_release_cv.wait_for(lock, std::chrono::seconds(60), [this] { return m_released; });
}

void FakeKnowledgeService::handle(httplib::Request const& request, httplib::Response& response)
{
    Reply reply;
    {
        std::scoped_lock lock(m_mutex);
        Seen seen { request.method, request.path, request.body, request.get_header_value("Content-Type"),
            std::nullopt };
        if (request.has_header("Authorization"))
            seen.authorization = request.get_header_value("Authorization");
        // Recorded before the token check, so refused requests show up in seen() too.
        m_seen.push_back(seen);
        // A missing header is an empty optional, which differs from any string, so it is refused
        // like a wrong token. With the token "t" only "Bearer t" passes.
        if (m_token && seen.authorization != "Bearer " + *m_token) {
            response.status = 401;
            response.set_content(R"({"code":"unauthorized","reason":"bad token"})", "application/json");
            return;
        }
        if (m_vault && request.path == "/vault/unlock")
            m_unlocked = true;
        if (m_vault && request.path == "/vault/lock")
            m_unlocked = false;
        // The flag is changed above, so the answer to an unlock already says active is true. Once
        // a vault is played, replies set for these paths are no longer reached.
        if (m_vault
            && (request.path == "/vault/status" || request.path == "/vault/unlock"
                || request.path == "/vault/lock")) {
            response.set_content(std::string(R"({"ok":true,"window":{"active":)")
                    + (m_unlocked ? "true" : "false") + R"(,"expiresAt":null},"mapExists":true})",
                "application/json");
            return;
        }
        if (m_vault && request.path == "/vault/reveal") {
            if (!m_unlocked) {
                response.status = 403;
                response.set_content(R"({"code":"unlock_required","reason":"locked"})", "application/json");
            } else if (request.body.find(m_vault->first) == std::string::npos) {
                response.status = 404;
                response.set_content(R"({"code":"entry_not_found","reason":""})", "application/json");
            } else {
                response.set_content(
                    R"({"name":"db","label":"prod_db","sensitivity":"high","masked":"s***","value":")"
                        + m_vault->second + "\"}",
                    "application/json");
            }
            return;
        }
        auto it = m_replies.find(request.path);
        if (it == m_replies.end()) {
            response.status = 404;
            response.set_content(R"({"code":"not_here","reason":"no such path"})", "application/json");
            return;
        }
        // Copied so that the lock can end here; wait_for_release() takes the same mutex, which is
        // not recursive.
        reply = it->second;
    }
    if (reply.mode == Mode::HangBeforeHeaders)
        wait_for_release();
    response.status = reply.status;
    if (reply.mode == Mode::StallInBody) {
        // The provider runs after this method has returned, so it needs its own copy of the body.
        auto body = reply.body;
        response.set_chunked_content_provider(reply.type, [this, body](std::size_t, httplib::DataSink& sink) {
            // Half the body goes out, for "{}" just "{", and the false below ends the transfer
            // unfinished.
            sink.write(body.data(), body.size() / 2);
            wait_for_release();
            return false;
        });
        return;
    }
    response.set_content(reply.body, reply.type);
}

} // namespace qf::test
