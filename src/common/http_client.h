#pragma once

// One HTTP exchange per call through libcurl: a new connection each time, one time limit for the whole
// exchange (resolving, connecting, sending and reading the complete body), a cap on the body, http and
// https only, TLS verified. Error statuses are replies, not failures. The client itself lives in the
// desktop module (loaded on first use), so programs that never send a request never load libcurl.
// Header values (a bearer token) are never part of a failure text.

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qf::http {

enum class Method { Get, Post };

enum class Redirects { Refuse, Follow };

struct Request {
    Method method { Method::Get };
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers; // name, value
    std::string body; // sent with a Content-Length for POST
    std::chrono::milliseconds timeout { std::chrono::seconds(30) };
    std::uint64_t max_bytes { 10ULL * 1024 * 1024 };
    Redirects redirects { Redirects::Refuse };
    bool use_proxy { true }; // false: environment proxies are ignored (a service on this machine)
};

struct Reply {
    // A status line arrived. When false nothing came back (refused, unreachable, timed out before the
    // status) and `error` says why.
    bool replied { false };
    long status { 0 };
    // The whole body arrived within the limits. When false after a status, `error` says why (the time
    // ran out mid-body, the body passed max_bytes, the connection broke).
    bool complete { false };
    bool too_long { false };
    std::string body;
    std::string error;
};

Reply send(Request const& request);

} // namespace qf::http
