#pragma once

// The client of the local knowledge service: where it is (base URL), how we authenticate (an optional
// bearer token), the one request routine every knowledge command uses, its error record and the health
// probe. The address and token are resolved afresh for every request: environment first, then the
// overrides that settings (and the managed service) write, then the default address.

#include "common/json_full.h" // the result holds a value
#include "common/result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qf::platform {
class HttpClient;
}

namespace qf::knowledge_service {

inline constexpr char const* DEFAULT_BASE_URL = "http://127.0.0.1:18790";
inline constexpr std::uint64_t MAX_REPLY_BYTES = 10ULL * 1024 * 1024;

struct KnowledgeError {
    std::string code;
    std::string reason;
    std::uint16_t status { 0 };
};

// {"code","reason","status"} in that order.
Json knowledge_error_to_json(KnowledgeError const& error);

// White space removed at both ends, then every trailing "/"; none when nothing is left.
std::optional<std::string> normalize_base_url(std::string_view text);

std::string knowledge_service_base_url();
std::optional<std::string> knowledge_service_token();

// Replaces both override slots (settings at start-up and after a change of either key).
void set_knowledge_service_overrides(
    std::optional<std::string> const& url, std::optional<std::string> const& token);
// The managed service's address (already normalised by the caller, or normalised here).
void set_knowledge_service_url_override(std::optional<std::string> const& url);

// Either the reply's JSON value (status below 400) or the error record.
struct RequestResult {
    std::optional<Json> value;
    KnowledgeError error;
    bool ok() const { return value.has_value(); }
};

// POSTs body (keys sorted, two-space indent) over `http` to base URL + path within timeout.
RequestResult knowledge_service_request(
    platform::HttpClient const& http, std::string_view path, Json const& body, std::chrono::seconds timeout);

// The same exchange with a reply of status below 400 handed to `read` as its text, which is kept only
// while read runs: read answers the record, or its refusal, or that the text is not JSON (the parser's
// text), which is then "bad_response" as in knowledge_service_request. Error replies are read as there.
struct TextReply {
    std::optional<std::string> decode_error;
    Result<Json> record { Json() };
};
RequestResult knowledge_service_request_read(platform::HttpClient const& http, std::string_view path,
    Json const& body, std::chrono::seconds timeout,
    std::function<TextReply(std::string_view text)> const& read,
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
    platform::HttpClient const& http, std::chrono::milliseconds timeout);

} // namespace qf::knowledge_service
