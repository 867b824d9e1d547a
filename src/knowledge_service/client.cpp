/*
 * Sends requests to the knowledge service over HTTP and turns what comes back into a value, an
 * error record or a health status. Both request forms go through request_with, which resolves the
 * address and token, runs exchange, sorts out the failures and hands a reply below 400 to the
 * reader its caller gave. The health probe calls exchange directly and sends no token. The address
 * and token overrides are the state that requests and settings changes share, each behind its own
 * mutex.
 */
#include "knowledge_service/client.h"

#include "common/environment.h"
#include "common/json_full.h"
#include "common/text.h"
#include "platform/http_client.h"

#include <mutex>
#include <new>
#include <sys/mman.h>
#include <vector>

namespace qf::knowledge_service {

namespace {

// A blank token counts as none, so an empty environment variable does not hide the override and no
// bare "Bearer " header is built.
std::optional<std::string> trimmed_token(std::optional<std::string> const& token)
{
    if (!token)
        return std::nullopt;
    auto trimmed = trim_unicode_space(*token);
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

// The reader's text for a body that is not one JSON value.
std::optional<std::string> parse_json(std::string_view body, Json& out)
{
    try {
        // A failed parse throws before the assignment, so out keeps its former value.
        out = Json::parse(body.begin(), body.end());
        return std::nullopt;
    } catch (Json::exception const& e) {
        return std::string(e.what());
    }
}

// A reply body in one block reserved at its first bytes for the largest reply: it never moves while it
// arrives (a block grown by doubling is copied, and its pages faulted in again, at every step), and the
// pages a shorter reply leaves unused are never touched. A reader can take the block over.
class BodyBuffer {
public:
    bool append(std::string_view bytes)
    {
        try {
            // True for the first bytes only. The reserve equals the max_body_bytes that exchange
            // sets; raising that limit alone would let the vector outgrow its block and move.
            if (m_bytes.capacity() == 0) {
                m_bytes.reserve(MAX_REPLY_BYTES);
                ask_for_huge_pages();
            }
            m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
            return true;
        } catch (std::bad_alloc const&) {
            // Reported as false so that the exception does not pass through the HTTP client, which
            // runs this inside its body callback.
            return false;
        }
    }
    std::string_view view() const
    {
        return { reinterpret_cast<char const*>(m_bytes.data()), m_bytes.size() };
    }
    // Leaves the buffer without its bytes, so a view obtained earlier must not be used through it
    // afterwards.
    std::vector<std::uint8_t> take() { return std::move(m_bytes); }

private:
    // Past its first 256 KiB (a short reply's) the block is faulted in 2 MiB at a time where the kernel
    // grants it: a 4 MiB reply in pages of 4 KiB took over a thousand page faults, about 3 ms here. The
    // last such page holds up to 2 MiB that the reply does not fill.
    void ask_for_huge_pages()
    {
        constexpr std::uintptr_t HUGE = 2 << 20;
        auto start = reinterpret_cast<std::uintptr_t>(m_bytes.data());
        // Rounds up to the next 2 MiB boundary and, below, the end down to one, so only whole huge
        // pages inside the block are advised. With a block of 10 MiB starting 16 bytes past a
        // boundary, from is 2 MiB and to is 10 MiB past that boundary: four huge pages. The advice
        // may be refused, which leaves ordinary pages, so its result is not needed.
        auto from = (start + (256 << 10) + HUGE - 1) & ~(HUGE - 1);
        auto to = (start + m_bytes.capacity()) & ~(HUGE - 1);
        if (from < to)
            ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    }

    std::vector<std::uint8_t> m_bytes;
};

// What came back of one exchange: a status (or none), and the body when it arrived whole.
struct Exchange {
    bool replied { false };
    long status { 0 };
    // Separate from replied, because a status can arrive and the body still break off.
    bool complete { false };
    BodyBuffer body;
    std::string error;
};

void exchange(platform::HttpClient const& http, Exchange& out, char const* method, std::string const& url,
    std::vector<platform::HttpHeader> headers, std::string body, std::chrono::milliseconds timeout)
{
    platform::HttpRequest request;
    request.method = method;
    request.url = url;
    request.headers = std::move(headers);
    request.body = std::move(body);
    request.timeout = timeout;
    request.connect_timeout = timeout;
    request.max_body_bytes = MAX_REPLY_BYTES;
    // Remembers why the callback stopped the transfer, so that the error below names the lack of
    // memory and not the client's text for an aborted transfer.
    bool short_of_memory = false;
    request.on_body = [&](std::string_view chunk) {
        short_of_memory = !out.body.append(chunk);
        return !short_of_memory;
    };
    auto response = http.perform(request);
    out.status = response.status;
    out.replied = response.status != 0;
    out.complete = response.done();
    out.error = short_of_memory ? std::string("out of memory for the reply") : std::move(response.error);
}

// The second parse is what puts the keys in order: {"b":1,"a":2} is sent with "a" first, each
// member on its own indented line.
std::string request_body(Json const& body)
{
    // nlohmann::json keeps object keys sorted; the service reads pretty-printed text.
    return nlohmann::json::parse(dump_compact(body)).dump(2);
}

} // namespace

Json knowledge_error_to_json(KnowledgeError const& error)
{
    Json out = Json::object();
    out["code"] = error.code;
    out["reason"] = error.reason;
    out["status"] = error.status;
    return out;
}

std::optional<std::string> normalize_base_url(std::string_view text)
{
    auto trimmed = trim_unicode_space(text);
    // Paths are appended with their own leading slash, so "host//" must become "host". A text of
    // slashes alone ends up empty and counts as no address.
    while (!trimmed.empty() && trimmed.back() == '/')
        trimmed.remove_suffix(1);
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

std::string ServiceAddress::base_url() const
{
    if (auto env = environment_text("QFD_KNOWLEDGE_SERVICE_URL", EnvRule::Utf8)) {
        // A variable that is blank or only slashes falls through to the override, then to the
        // default.
        if (auto url = normalize_base_url(*env))
            return *url;
    }
    {
        std::scoped_lock lock(m_url_mutex);
        if (m_url)
            return *m_url;
    }
    return DEFAULT_BASE_URL;
}

std::optional<std::string> ServiceAddress::token() const
{
    if (auto env = trimmed_token(environment_text("QFD_KNOWLEDGE_SERVICE_TOKEN", EnvRule::Utf8)))
        return env;
    // The stored token needs no trimming here: set_overrides trims it before storing.
    std::scoped_lock lock(m_token_mutex);
    return m_token;
}

void ServiceAddress::set_overrides(
    std::optional<std::string> const& url, std::optional<std::string> const& token)
{
    set_url_override(url);
    auto trimmed = trimmed_token(token);
    std::scoped_lock lock(m_token_mutex);
    m_token = std::move(trimmed);
}

void ServiceAddress::set_url_override(std::optional<std::string> const& url)
{
    // No text, or one with nothing left after normalising, clears the slot, and base_url then
    // falls back to the default.
    auto normalised = url ? normalize_base_url(*url) : std::nullopt;
    std::scoped_lock lock(m_url_mutex);
    m_url = std::move(normalised);
}

namespace {

// The exchange of both request forms, up to the text of a reply below 400, which read_text reads.
RequestResult request_with(ServiceLink const& link, std::string_view path, Json const& body,
    std::chrono::seconds timeout,
    std::function<RequestResult(BodyBuffer& body, std::string const& url, std::uint16_t status)> const&
        read_text)
{
    // Resolved once, so the token check, the request and the error texts all use the same address
    // even if an override changes meanwhile.
    std::string url = link.address.base_url() + std::string(path);
    std::vector<platform::HttpHeader> headers { { "Content-Type", "application/json; charset=utf-8" } };
    // The address is checked only when there is a token; without one there is no secret to protect
    // and plain http is accepted.
    if (auto token = link.address.token()) {
        // Over plain http to another machine anyone on the way could read the token: nothing is sent.
        if (!platform::secret_may_travel_to(url)) {
            RequestResult refused;
            refused.error = { INSECURE_URL,
                "knowledge service token is only sent over https or to a loopback address, not to " + url,
                0 };
            return refused;
        }
        headers.push_back({ "Authorization", "Bearer " + *token });
    }
    Exchange reply;
    exchange(link.http, reply, "POST", url, std::move(headers), request_body(body), timeout);

    RequestResult result;
    if (!reply.replied) {
        result.error = { "offline", "knowledge service request failed (" + url + "): " + reply.error, 0 };
        return result;
    }
    auto status = static_cast<std::uint16_t>(reply.status);
    // Tested before the status: a cut-off error reply is "bad_response" too, since its code and
    // reason cannot be read.
    if (!reply.complete) {
        result.error = { "bad_response", "knowledge service JSON decode failed (" + url + "): " + reply.error,
            status };
        return result;
    }
    if (reply.status < 400)
        return read_text(reply.body, url, status);
    Json value;
    // An error reply that is not JSON keeps its status but not an "http_" code: a 502 with an HTML
    // page gives "bad_response" with status 502.
    if (auto problem = parse_json(reply.body.view(), value)) {
        result.error
            = { "bad_response", "knowledge service JSON decode failed (" + url + "): " + *problem, status };
        return result;
    }
    KnowledgeError error;
    error.status = status;
    // The fallback when the service names no code. A 404 with {"reason":"gone"} gives code
    // "http_404" and reason "gone"; a string "code" in the body replaces the fallback, and members
    // of other types are ignored.
    error.code = "http_" + std::to_string(reply.status);
    if (value.is_object()) {
        if (auto it = value.find("code"); it != value.end() && it->is_string())
            error.code = it->get<std::string>();
        if (auto it = value.find("reason"); it != value.end() && it->is_string())
            error.reason = it->get<std::string>();
    }
    result.error = std::move(error);
    return result;
}

} // namespace

RequestResult knowledge_service_request(
    ServiceLink const& link, std::string_view path, Json const& body, std::chrono::seconds timeout)
{
    return request_with(
        link, path, body, timeout, [](BodyBuffer& text, std::string const& url, std::uint16_t status) {
            RequestResult result;
            Json value;
            if (auto problem = parse_json(text.view(), value)) {
                result.error = { "bad_response",
                    "knowledge service JSON decode failed (" + url + "): " + *problem, status };
                return result;
            }
            // A reply of null is a success as well: ok() asks whether the optional is filled, not
            // what the JSON value is.
            result.value = std::move(value);
            return result;
        });
}

RequestResult knowledge_service_request_read(ServiceLink const& link, std::string_view path, Json const& body,
    std::chrono::seconds timeout, std::function<TextReply(std::vector<std::uint8_t> text)> const& read,
    std::function<KnowledgeError(Error const& refusal)> const& refused)
{
    return request_with(
        link, path, body, timeout, [&](BodyBuffer& text, std::string const& url, std::uint16_t status) {
            RequestResult result;
            // Moves the block out with the capacity reserved for it, so read can write a somewhat
            // longer answer in place without a new allocation.
            auto reply = read(text.take());
            // decode_error has to be tested first: record starts out as a success holding an empty
            // Json, so a parse failure would otherwise pass for a value. For a refusal, refused
            // supplies the whole error record, its status included.
            if (reply.decode_error)
                result.error = { "bad_response",
                    "knowledge service JSON decode failed (" + url + "): " + *reply.decode_error, status };
            else if (!reply.record)
                result.error = refused(reply.record.error());
            else
                result.value = std::move(reply.record).value();
            return result;
        });
}

Json status_to_json(KnowledgeServiceStatus const& status)
{
    Json out = Json::object();
    out["online"] = status.online;
    out["baseUrl"] = status.base_url;
    // Missing texts are written as null, so the object has the same keys whether or not the
    // service was reached.
    out["detail"] = status.detail ? Json(*status.detail) : Json(nullptr);
    out["vaultConfigured"] = status.vault_configured;
    out["indexConfigured"] = status.index_configured;
    out["indexRoot"] = status.index_root ? Json(*status.index_root) : Json(nullptr);
    return out;
}

KnowledgeServiceStatus probe_knowledge_service_health(
    ServiceLink const& link, std::chrono::milliseconds timeout)
{
    // Starts as offline with both flags false; the failure branches only add a detail.
    KnowledgeServiceStatus status;
    std::string url = link.address.base_url() + "/health";
    Exchange reply;
    exchange(link.http, reply, "GET", url, {}, {}, timeout);
    if (!reply.replied) {
        status.detail = "knowledge service health failed (" + url + "): " + reply.error;
    } else {
        Json value;
        // A body that did not arrive whole is not parsed; the transfer's own error takes the place
        // of the parser's.
        auto problem
            = reply.complete ? parse_json(reply.body.view(), value) : std::optional<std::string>(reply.error);
        // Comes before the status test, so a 500 with a body that is not JSON is reported as a
        // decode failure.
        if (problem) {
            status.detail = "knowledge service health decode failed: " + *problem;
        } else if (reply.status >= 400) {
            status.detail = "knowledge service /health status " + std::to_string(reply.status);
        } else {
            // Valid JSON with a status below 400 is enough, whatever its shape: a reply of [] is
            // online with nothing configured.
            status.online = true;
            // True only for a boolean true inside an object, as in {"vault":{"configured":true}};
            // 1, "true" or a missing section gives false.
            auto flag = [&](char const* section) {
                if (!value.is_object())
                    return false;
                auto it = value.find(section);
                if (it == value.end() || !it->is_object())
                    return false;
                auto configured = it->find("configured");
                return configured != it->end() && configured->is_boolean() && configured->get<bool>();
            };
            status.vault_configured = flag("vault");
            status.index_configured = flag("index");
            if (value.is_object()) {
                // The root is read whatever "configured" says, so a status can carry a root for an
                // index that is not configured.
                auto index = value.find("index");
                if (index != value.end() && index->is_object()) {
                    auto root = index->find("root");
                    if (root != index->end() && root->is_string())
                        status.index_root = root->get<std::string>();
                }
            }
        }
    }
    // Set after all branches, so a failed probe reports an address too.
    status.base_url = link.address.base_url();
    return status;
}

} // namespace qf::knowledge_service
