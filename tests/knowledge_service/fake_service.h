#pragma once

// A loopback server on port 0 that plays the knowledge service: every path answers what the test set
// (status, body, content type), or hangs before its headers, or sends its headers and stalls in the
// body. It records what each request carried.

#include <condition_variable>
#include <httplib.h>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qf::test {

class FakeKnowledgeService {
public:
    enum class Mode { Answer, HangBeforeHeaders, StallInBody };
    struct Reply {
        int status { 200 };
        std::string body { "{}" };
        std::string type { "application/json" };
        Mode mode { Mode::Answer };
    };
    struct Seen {
        std::string method;
        std::string path;
        std::string body;
        std::string content_type;
        std::optional<std::string> authorization;
    };

    FakeKnowledgeService();
    ~FakeKnowledgeService();

    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    void reply(std::string const& path, Reply reply);
    void reply_json(std::string const& path, std::string body, int status = 200);
    // Answers "/vault/reveal" with the secret only while the vault is unlocked, else unlock_required.
    void play_vault(std::string const& entry, std::string const& secret);
    // A bearer token every request must carry (401 "unauthorized" otherwise).
    void require_token(std::string token);

    std::vector<Seen> seen() const;
    void forget();

private:
    void handle(httplib::Request const& request, httplib::Response& response);
    // Waits until the server is being stopped (hung and stalled replies end then), at most 60 s.
    void wait_for_release();

    httplib::Server m_server;
    std::thread m_thread;
    int m_port { 0 };
    mutable std::mutex m_mutex; // Guards everything below.
    std::condition_variable m_release_cv;
    bool m_released { false };
    std::map<std::string, Reply> m_replies;
    std::vector<Seen> m_seen;
    std::optional<std::string> m_token;
    std::optional<std::pair<std::string, std::string>> m_vault; // entry, secret
    bool m_unlocked { false };
};

} // namespace qf::test
