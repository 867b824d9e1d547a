/*
 * Runs an HTTP server on its own thread and answers each request through a handler that the test
 * can replace at any time. A request is recorded first, then answered by the current handler, or
 * by 404 when none is set. One mutex guards the record, the handler and the release flag shared by
 * server threads and the test.
 */
#include "fake_gateway.h"

#include "common/json_full.h"
#include "common/text.h"

#include <chrono>

namespace qf::test {

std::optional<std::string> FakeGateway::Seen::header(std::string const& name) const
{
    auto it = headers.find(ascii_lower(name));
    if (it == headers.end())
        return std::nullopt;
    return it->second;
}

FakeGateway::FakeGateway()
{
    auto handle = [this](httplib::Request const& request, httplib::Response& response) {
        Seen seen { request.method, request.path, request.body, {} };
        for (auto const& [name, value] : request.headers)
            seen.headers[ascii_lower(name)] = value;
        // The handler is copied under the lock but called after it is released, so a handler may
        // itself call seen() or on() without deadlocking on the mutex.
        Handler handler;
        {
            std::scoped_lock lock(m_mutex);
            m_seen.push_back(seen);
            handler = m_handler;
        }
        Reply reply = handler ? handler(seen) : Reply { 404, "{}" };
        if (reply.hang) {
            std::unique_lock lock(m_mutex);
            m_release_cv.wait_for(lock, std::chrono::seconds(60), [this] { return m_released; });
            return;
        }
        response.status = reply.status;
        if (reply.session_id)
            response.set_header("mcp-session-id", *reply.session_id);
        response.set_content(reply.body, reply.type);
    };
    m_server.Get(".*", handle);
    m_server.Post(".*", handle);
    m_server.Delete(".*", handle);
    // Binding before the thread starts fixes the port early, and the wait below ensures that the
    // server is running when the constructor returns.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

FakeGateway::~FakeGateway()
{
    {
        // Hanging requests must be released before the server stops; otherwise joining the thread
        // could wait for them until their 60 seconds are over.
        std::scoped_lock lock(m_mutex);
        m_released = true;
    }
    m_release_cv.notify_all();
    m_server.stop();
    m_thread.join();
}

void FakeGateway::on(Handler handler)
{
    std::scoped_lock lock(m_mutex);
    m_handler = std::move(handler);
}

void FakeGateway::play_mcp(std::string initialize_result, std::optional<std::string> session_id,
    std::map<std::string, Reply> replies, std::string health)
{
    // Captures by copy because the handler outlives this call and its arguments.
    on([=](Seen const& seen) -> Reply {
        if (seen.path == "/health")
            return Reply { 200, health };
        auto message = parse_json(seen.body);
        auto method = message && message->is_object() ? message->value("method", "") : "";
        // The id is fixed at 1 here, whereas the prepared replies carry their own.
        if (method == "initialize")
            return Reply { 200, rpc_result(initialize_result, 1), "application/json", session_id };
        if (method.starts_with("notifications/"))
            return Reply { 202, "" };
        auto it = replies.find(method);
        return it == replies.end() ? Reply { 404, "{}" } : it->second;
    });
}

std::vector<FakeGateway::Seen> FakeGateway::seen() const
{
    std::scoped_lock lock(m_mutex);
    return m_seen;
}

std::string rpc_result(std::string const& result, int id)
{
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":)" + result + "}";
}

} // namespace qf::test
