#pragma once

// The program's HTTP client for the services it talks to (file gateway, knowledge service, feeds,
// stores, gateways, transcription). libcurl lives in a module beside the programs (libqf-http.so), loaded
// on the first request, so a run that never speaks HTTP does not load it and its TLS libraries.
//
// Only http and https are spoken, TLS is verified, and redirects are never followed blindly: each hop is
// handed to the caller's check first. A reply body is capped; streaming callers take the body in chunks.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace qf::platform {

struct HttpHeader {
    std::string name;
    std::string value;
};

struct HttpRequest {
    std::string method { "GET" };
    std::string url;
    std::vector<HttpHeader> headers;
    std::string body; // sent as it is (set a Content-Type header for it)
    std::chrono::milliseconds timeout { std::chrono::seconds(30) }; // the whole exchange
    std::chrono::milliseconds connect_timeout { std::chrono::seconds(10) };
    std::uint64_t max_body_bytes { 16ULL * 1024 * 1024 }; // past this the exchange ends as TooLarge
    // 0: a redirect is answered as it is (status 3xx). Otherwise up to this many hops are followed, each
    // only after `allow_redirect` (when set) accepted the absolute URL of the next hop.
    int max_redirects { 0 };
    std::function<bool(std::string const& next_url)> allow_redirect;
    // When set, body bytes are handed here as they arrive instead of being kept in the response; answering
    // false ends the exchange as Cancelled. The size cap still applies.
    std::function<bool(std::string_view chunk)> on_body;
    std::stop_token stop; // a stop request ends the exchange as Cancelled
    // The connection may stay open after the exchange for a later request of the process to the same
    // server that sets this too, and this request may take such an open connection (a session of many
    // small requests to a local service saves a connection set-up each).
    bool keep_connection { false };
};

enum class HttpOutcome {
    Done, // a reply was read whole (any status)
    ConnectFailed, // the host could not be reached (resolve, connect, TLS handshake)
    TimedOut,
    TooLarge,
    RedirectRefused, // a hop was refused by the caller's check, was not http(s), or there were too many
    Cancelled,
    Failed, // any other transport failure, or the HTTP module cannot be loaded
};

struct HttpResponse {
    HttpOutcome outcome { HttpOutcome::Failed };
    std::string error; // the client's text when the outcome is not Done
    long status { 0 };
    std::vector<HttpHeader> headers; // of the last reply, in the order received
    std::string body;
    std::string url; // the URL that gave the last reply

    bool done() const { return outcome == HttpOutcome::Done; }
    // The first header of that name (ASCII case-insensitive), trimmed.
    std::optional<std::string> header(std::string_view name) const;
};

// A URL as the HTTP client itself parses it, so checks on the host see what the client will connect to.
struct UrlParts {
    std::string scheme; // lower case
    std::string host; // lower case; an IPv6 address without brackets
    int port { 0 }; // the explicit port, or the scheme's default
    std::string path; // "/" at least
    std::string query; // without "?"
};

// Sends requests. Code that speaks HTTP takes an `HttpClient const&` so tests can hand in a fake.
class HttpClient {
public:
    virtual ~HttpClient() = default;
    virtual HttpResponse perform(HttpRequest const& request) const = 0;
};

// The libcurl client of the module (thread-safe: every call has its own transfer). The program's
// composition root builds one and hands it to every subsystem that speaks HTTP; tests build their own.
class HostHttpClient final : public HttpClient {
public:
    HttpResponse perform(HttpRequest const& request) const override;
};

// nullopt when the text is not an absolute http or https URL with a host.
std::optional<UrlParts> parse_http_url(std::string const& url);

// "localhost", 127.0.0.0/8 and ::1 (as parse_http_url answers the host).
bool is_loopback_host(std::string_view host);

// Whether a secret (a bearer token, a key) may go with a request to url: only where nobody on the way can
// read it, an https URL or an http URL whose host is a loopback address as the client will contact it.
// False for a text that is not an http(s) URL.
bool secret_may_travel_to(std::string const& url);

struct LoopbackAddress {
    std::string host; // as written: "localhost", a dotted 127.x.y.z address or "::1"
    std::uint16_t port { 0 };
};

// The host and port of an http(s) URL whose host is a loopback address written plainly (localhost,
// 127.x.y.z, [::1]; an optional decimal port; no user part). nullopt for anything else, so that a URL
// this reader might see differently from the HTTP client is never taken for a loopback one.
std::optional<LoopbackAddress> plain_loopback_address(std::string_view url);

} // namespace qf::platform
