#pragma once

// The client of the local knowledge service: where it is (base URL), how we authenticate (an optional
// bearer token), the one request routine every knowledge command uses, its error record and the health
// probe.

#include "common/json_full.h" // the result holds a value
#include "common/result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qf::platform {
class HttpClient;
}

namespace qf::knowledge_service {

inline constexpr char const* DEFAULT_BASE_URL = "http://127.0.0.1:18790";
inline constexpr std::uint64_t MAX_REPLY_BYTES = 10ULL * 1024 * 1024;

// The code of a request that was not sent because its token would have crossed the network in the clear
// (plain http to a host that is not this machine).
inline constexpr char const* INSECURE_URL = "insecure_url";

struct KnowledgeError {
    std::string code;
    std::string reason;
    std::uint16_t status { 0 };
};

// {"code","reason","status"} in that order.
Json knowledge_error_to_json(KnowledgeError const& error);

// White space removed at both ends, then every trailing "/"; none when nothing is left.
std::optional<std::string> normalize_base_url(std::string_view text);

// Where the service is and the token it wants, resolved afresh for every request: the environment first,
// then the overrides that settings (and the managed service) write here, then the default address.
class ServiceAddress {
public:
    std::string base_url() const;
    std::optional<std::string> token() const;

    // Replaces both override slots (settings at start-up and after a change of either key).
    void set_overrides(std::optional<std::string> const& url, std::optional<std::string> const& token);
    // The managed service's address (already normalised by the caller, or normalised here).
    void set_url_override(std::optional<std::string> const& url);

private:
    // Each slot's lock is held only to copy its value out or to replace it, never during a request, and
    // the two are never held together.
    mutable std::mutex m_url_mutex; // Guards m_url.
    std::optional<std::string> m_url;
    mutable std::mutex m_token_mutex; // Guards m_token.
    std::optional<std::string> m_token;
};

// What a request goes over: the HTTP client and the service's address (both outlive the link).
struct ServiceLink {
    platform::HttpClient const& http;
    ServiceAddress const& address;
};

// Either the reply's JSON value (status below 400) or the error record.
struct RequestResult {
    std::optional<Json> value;
    KnowledgeError error;
    bool ok() const { return value.has_value(); }
};

// POSTs body (keys sorted, two-space indent) over `link` to its base URL + path within timeout. A token
// goes only to an https URL or a loopback host; elsewhere the request fails with INSECURE_URL unsent.
RequestResult knowledge_service_request(
    ServiceLink const& link, std::string_view path, Json const& body, std::chrono::seconds timeout);

// The same exchange with a reply of status below 400 handed to `read` as its bytes, which read may write
// its answer over: read answers the record, or its refusal, or that the text is not JSON (the parser's
// text), which is then "bad_response" as in knowledge_service_request. Error replies are read as there.
struct TextReply {
    std::optional<std::string> decode_error;
    Result<Json> record { Json() };
};
RequestResult knowledge_service_request_read(ServiceLink const& link, std::string_view path, Json const& body,
    std::chrono::seconds timeout, std::function<TextReply(std::vector<std::uint8_t> text)> const& read,
    std::function<KnowledgeError(Error const& refusal)> const& refused);

struct KnowledgeServiceStatus {
    bool online { false };
    std::string base_url;
    std::optional<std::string> detail;
    bool vault_configured { false };
    bool index_configured { false };
    std::optional<std::string> index_root;
};

Json status_to_json(KnowledgeServiceStatus const& status);

// GET base URL + "/health" within timeout (2 s for the command); never fails.
KnowledgeServiceStatus probe_knowledge_service_health(
    ServiceLink const& link, std::chrono::milliseconds timeout);

} // namespace qf::knowledge_service
