#pragma once

// A small HTTP client for the services the program talks to (http and https only, also after redirects;
// TLS verified; a whole-request time-out; a cap on the reply body). Callers hold a `Client&` or a
// shared_ptr so tests can hand in a fake. The libcurl implementation lives in a module beside the programs
// (libqf-http.so), loaded on the first request, so runs that never use the network do not load libcurl.

#include "common/result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qf::http {

struct Request {
    std::string method { "GET" };
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers; // sent as "Name: value"
    std::optional<std::string> body; // sent as is (POST, PUT …)
    // Name resolution, connecting, sending and reading the whole reply together.
    std::chrono::milliseconds timeout { std::chrono::seconds(30) };
    std::optional<std::chrono::milliseconds> connect_timeout;
    // A reply body longer than this stops the transfer with an error (never read whole into memory).
    std::uint64_t max_body { 16ULL * 1024 * 1024 };
    long max_redirects { 10 }; // 0: redirects are not followed
    // When set, the body is handed over in pieces instead of being kept in Response::body; returning
    // false stops the transfer with an error. max_body still applies.
    std::function<bool(std::string_view)> on_body;
};

struct Response {
    long status { 0 }; // the final HTTP status; 400 and above are answers too, not errors
    std::string body;
    std::string content_type; // empty when the server sent none
    std::string effective_url; // after redirects
};

// Error texts: the client's description of a failed transfer (connection refused, time-out, TLS …);
// "the reply is larger than N bytes" for a body past max_body; "only http and https addresses are
// allowed" for any other scheme, checked before anything is sent.
class Client {
public:
    virtual ~Client() = default;
    virtual Result<Response> send(Request const& request) = 0;
};

// The process-wide libcurl client (thread-safe: each send is its own transfer).
std::shared_ptr<Client> default_client();

// True when the text begins with "http://" or "https://" (ASCII case ignored) and has a host part.
bool is_http_url(std::string_view url);

// The module's table (internal to the client and its module).
struct HttpModule {
    Result<Response> (*send)(Request const& request);
};

} // namespace qf::http

extern "C" qf::http::HttpModule const* qf_http_module_v1();
