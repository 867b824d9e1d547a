#pragma once

// A loopback server on port 0 that plays a gateway: GET /health and POST and DELETE /mcp/ answer what the
// test's handler says (status, body, content type, session header), or hang until the server stops. Every
// request is recorded with its headers.

#include <condition_variable>
#include <functional>
#include <httplib.h>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qf::test {

class FakeGateway {
public:
    struct Reply {
        Reply(int status_ = 200, std::string body_ = "{}", std::string type_ = "application/json",
            std::optional<std::string> session_id_ = {}, bool hang_ = false)
            : status(status_)
            , body(std::move(body_))
            , type(std::move(type_))
            , session_id(std::move(session_id_))
            , hang(hang_)
        {
        }
        static Reply hanging() { return Reply(200, "", "", {}, true); }
        int status;
        std::string body;
        std::string type;
        std::optional<std::string> session_id;
        bool hang;
    };
    struct Seen {
        std::string method;
        std::string path;
        std::string body;
        std::map<std::string, std::string> headers; // names in lower case
        std::optional<std::string> header(std::string const& name) const;
    };
    using Handler = std::function<Reply(Seen const&)>;

    FakeGateway();
    ~FakeGateway();

    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    void on(Handler handler);
    // Replies healthy to /health and answers JSON-RPC requests on /mcp/ by method: initialize with the
    // given result and session id, notifications with 202, others with the method's reply.
    void play_mcp(std::string initialize_result, std::optional<std::string> session_id,
        std::map<std::string, Reply> replies, std::string health = R"({"status":"ok"})");
    std::vector<Seen> seen() const;

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port { 0 };
    mutable std::mutex m_mutex; // Guards everything below.
    std::condition_variable m_release_cv;
    bool m_released { false };
    Handler m_handler;
    std::vector<Seen> m_seen;
};

// A JSON-RPC reply carrying result (a JSON text) for request id.
std::string rpc_result(std::string const& result, int id = 2);

} // namespace qf::test
