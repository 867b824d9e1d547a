#pragma once

// Release feeds for the tests: a minisign key pair made with the real minisign, signed manifests, and
// loopback servers that play the repository, the update API and the download mirrors.

#include "test_env.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <httplib.h>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace qf::test {

struct MinisignKey {
    std::filesystem::path dir;
    std::string public_key; // the key file's text
    std::filesystem::path secret;
};

// A fresh key pair (no password).
MinisignKey make_minisign_key(std::filesystem::path const& dir);

// The .minisig text of the bytes; legacy: the non-pre-hashed form.
std::string minisign_sign(MinisignKey const& key, std::string const& bytes, bool legacy = false,
    std::string const& trusted_comment = "timestamp:0");

std::string sha256_hex_of(std::string const& bytes);

// One loopback server on port 0 with fixed answers per path; a path may be made to hang until the
// server stops, or to answer after a short delay.
class FeedServer {
public:
    FeedServer();
    ~FeedServer();
    void put(std::string const& path, std::string body, int status = 200);
    void redirect(std::string const& path, std::string const& location);
    void hang(std::string const& path); // never answers (until the server stops)
    void delay(std::string const& path, std::chrono::milliseconds delay);
    // Announces the whole body's length, sends its first half and closes the connection.
    void cut(std::string const& path, std::string body);
    std::string url(std::string const& path = "") const;
    int port() const { return m_port; }
    int hits(std::string const& path) const;

private:
    struct Route {
        std::string body;
        int status { 200 };
        std::string location;
        bool hang { false };
        std::chrono::milliseconds delay { 0 };
        bool cut { false };
    };
    void answer(httplib::Request const& request, httplib::Response& response);

    httplib::Server m_server;
    std::thread m_thread;
    int m_port { 0 };
    mutable std::mutex m_mutex; // Guards the members below.
    std::condition_variable m_stopped;
    bool m_stopping { false };
    std::map<std::string, Route> m_routes;
    std::map<std::string, int> m_hits;
};

} // namespace qf::test
