// The HTTP module: requests through libcurl. Redirects are followed here hop by hop (never by libcurl
// itself) so that the caller's check sees every address before it is asked.

#include "platform/linux/http_module.h"

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace qf::platform::http_impl {

// Declared ahead because perform calls it on each redirect target before its definition.
bool parse_url(std::string const& url, UrlParts& parts);

namespace {

std::once_flag g_curl_once;

// State of one exchange, reached by the libcurl callbacks through their user pointer. Request and
// response are borrowed, so both must outlive the transfer.
struct Transfer {
    HttpRequest const* request { nullptr };
    HttpResponse* response { nullptr };
    // Counted apart from the stored body, because pieces that go to a reader or are skipped count
    // towards the limit too.
    std::uint64_t received { 0 };
    bool too_large { false };
    bool refused_by_reader { false };
    bool body_checked { false }; // whether this reply's body goes to the reader was decided
    bool skip_body { false }; // a redirect that will be followed: its body is nobody's
    long status { 0 }; // of the reply whose headers came last
};

// A reply that redirects to a next hop the client will ask for: its body (a short page of most servers) is
// not the body the caller streams.
bool followed_redirect(Transfer const& transfer)
{
    if (transfer.request->max_redirects <= 0 || transfer.status < 300 || transfer.status >= 400)
        return false;
    // Header names are compared without case, as HTTP requires; HTTP/2 servers send "location".
    for (auto const& header : transfer.response->headers)
        if (strcasecmp(header.name.c_str(), "Location") == 0)
            return true;
    return false;
}

// Takes each piece of a body: to the caller's reader if the request has one, else into
// response->body. Returning 0 for a piece that holds bytes makes libcurl fail with a write error,
// whatever the cause, so a flag is set first for exchange to tell the causes apart.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    std::size_t bytes = size * count;
    // Checked before the piece is used, so neither the reader nor the stored body gets more than
    // max_body_bytes. With a limit of 100 and 90 received, a piece of 11 is refused and a piece of
    // 10 passes.
    if (transfer->received + bytes > transfer->request->max_body_bytes) {
        transfer->too_large = true;
        return 0;
    }
    transfer->received += bytes;
    if (transfer->request->on_body) {
        // Decided at the first piece, when the status and headers of this reply are all in;
        // on_header clears the flag when another reply starts.
        if (!transfer->body_checked) {
            transfer->body_checked = true;
            transfer->skip_body = followed_redirect(*transfer);
        }
        // Claims the bytes as handled, so the transfer ends normally and perform can go on to the
        // next hop.
        if (transfer->skip_body)
            return bytes;
        if (!transfer->request->on_body(std::string_view(data, bytes))) {
            transfer->refused_by_reader = true;
            return 0;
        }
        return bytes;
    }
    transfer->response->body.append(data, bytes);
    return bytes;
}

// Called by libcurl once per header line, status lines and the closing blank line included. A line
// without a colon, such as the blank one, is passed over.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    std::size_t bytes = size * count;
    std::string_view line(data, bytes);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        transfer->response->headers.clear(); // a new reply (after 100 Continue or a proxy's answer)
        transfer->body_checked = false;
        auto space = line.find(' ');
        // The three characters after the first space: "HTTP/1.1 301 Moved" gives 301. A status
        // line without a space gives 0, which followed_redirect does not take for a redirect.
        transfer->status
            = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
        return bytes;
    }
    auto colon = line.find(':');
    if (colon != std::string_view::npos)
        transfer->response->headers.push_back(
            { std::string(line.substr(0, colon)), std::string(line.substr(colon + 1)) });
    return bytes;
}

// Called regularly during the transfer, also while no data arrives, so a stop request is noticed
// on a silent connection. A non-zero answer ends it with CURLE_ABORTED_BY_CALLBACK, which exchange
// reports as Cancelled.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* transfer = static_cast<Transfer*>(user);
    return transfer->request->stop.stop_requested() ? 1 : 0;
}

// The connections kept open for the requests that allow it, shared between their transfers.
class SharedConnections {
public:
    SharedConnections()
        : m_share(curl_share_init())
    {
        if (!m_share)
            return;
        curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, lock);
        curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, unlock);
        // libcurl keeps this address and hands it to lock and unlock, so the object must not move
        // or go away while the share is in use.
        curl_share_setopt(m_share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
    // Null when curl_share_init failed; exchange then runs without a share.
    CURLSH* share() const { return m_share; }

private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user)
    {
        static_cast<SharedConnections*>(user)->m_locks[slot(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user)
    {
        static_cast<SharedConnections*>(user)->m_locks[slot(data)].unlock();
    }
    // Gives each kind of shared data its own mutex, so a DNS lookup does not wait for the
    // connection list. An index past the array falls back to mutex 0; lock and unlock must both
    // use this mapping to reach the same mutex.
    static std::size_t slot(curl_lock_data data)
    {
        auto index = static_cast<std::size_t>(data);
        return index < LOCKS ? index : 0;
    }
    static constexpr std::size_t LOCKS = CURL_LOCK_DATA_LAST;
    CURLSH* m_share;
    std::mutex m_locks[LOCKS];
};

// Made once and never destroyed: transfers of other threads may still use it while the process ends.
CURLSH* shared_connections()
{
    static auto* connections = new SharedConnections();
    return connections->share();
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Sorts libcurl's failures for the caller. A connection attempt that runs out of time is reported
// by libcurl as a timeout, so it becomes TimedOut and not ConnectFailed.
HttpOutcome outcome_of(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
        return HttpOutcome::ConnectFailed;
    case CURLE_OPERATION_TIMEDOUT:
        return HttpOutcome::TimedOut;
    default:
        return HttpOutcome::Failed;
    }
}

// One exchange with `url`; answers the next hop's absolute URL in `redirect` when the reply redirects.
void exchange(HttpRequest const& request, std::string const& method, std::string const& body,
    std::string const& url, std::chrono::steady_clock::time_point deadline, HttpResponse& response,
    std::string& redirect)
{
    // Starts from an empty response, so nothing of the previous hop's headers, body or error is
    // left in the final answer.
    response = HttpResponse {};
    response.url = url;
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        response.error = "the HTTP client cannot be started";
        return;
    }
    // The deadline is set once in perform and shared by all hops: with a timeout of 30 s and 12 s
    // spent on the first hop, the second gets 18 s.
    auto left
        = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Must return here, because libcurl reads a timeout of 0 as no limit. The cast drops
    // fractions, so less than one millisecond left also counts as timed out.
    if (left.count() <= 0) {
        response.outcome = HttpOutcome::TimedOut;
        response.error = "Operation timed out";
        return;
    }
    Transfer transfer { &request, &response };
    char error_text[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    // Connecting may never take longer than what is left of the whole request.
    curl_easy_setopt(
        c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min(left, request.connect_timeout).count()));
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    // A large reply arrives in fewer reads and calls of on_body than with libcurl's 16 KiB.
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 256L * 1024);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    // libcurl calls on_progress only when this is 0; without it a stop request would go unnoticed.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    // No proxy from the environment for loopback services; others take the user's proxy settings.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    if (request.keep_connection) {
        if (auto* share = shared_connections())
            curl_easy_setopt(c, CURLOPT_SHARE, share);
    } else {
        curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L); // closed at the end, as a transfer of its own
    }
    if (method == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        // Asks for the headers without waiting for a body, which a reply to HEAD never has.
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else {
        // Replaces just the method word. Without the body options below, the request is otherwise
        // sent like a GET, so a DELETE with an empty body carries none.
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
        // POST, PUT and PATCH set the body even when it is empty, so that a length of 0 is sent. A
        // body given with GET or HEAD is not sent at all.
        if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH") {
            // The explicit size lets the body hold zero bytes. libcurl does not copy the data, so
            // body must stay unchanged until the transfer ends.
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
        }
    }
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    bool has_expect = false;
    for (auto const& h : request.headers) {
        if (h.name.find_first_of("\r\n:") != std::string::npos
            || h.value.find_first_of("\r\n") != std::string::npos)
            continue; // a header that would split the request is never sent
        std::string line = h.name + ": " + h.value;
        // A caller's own Expect header, in any case, is kept; the line that switches it off is
        // then not added.
        has_expect = has_expect || strcasecmp(h.name.c_str(), "Expect") == 0;
        headers.reset(curl_slist_append(headers.release(), line.c_str()));
    }
    if (!has_expect)
        headers.reset(curl_slist_append(headers.release(), "Expect:")); // no 100-continue round trip
    // libcurl keeps the pointer and not a copy, so the list must live until curl_easy_perform has
    // returned.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    CURLcode code = curl_easy_perform(c);
    // Read after failures too, so a reply that was too large or cut off still reports its status.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    if (code == CURLE_OK) {
        response.outcome = HttpOutcome::Done;
        char* next = nullptr;
        // libcurl resolves a relative Location against the current URL. The text belongs to the
        // handle, so it is copied before the handle is cleaned up.
        if (response.status >= 300 && response.status < 400
            && curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &next) == CURLE_OK && next)
            redirect = next;
        return;
    }
    // The flags come before the code, because a write error alone would end up as a plain Failed.
    if (transfer.too_large) {
        response.outcome = HttpOutcome::TooLarge;
        response.error = "the reply is larger than " + std::to_string(request.max_body_bytes) + " bytes";
    } else if (transfer.refused_by_reader || code == CURLE_ABORTED_BY_CALLBACK) {
        response.outcome = HttpOutcome::Cancelled;
        response.error = "the request was cancelled";
    } else {
        response.outcome = outcome_of(code);
        response.error = error_text[0] ? error_text : curl_easy_strerror(code);
    }
    // A partial body is dropped so that it cannot pass for a whole one; status and headers stay.
    // Pieces a reader already took cannot be called back.
    response.body.clear();
}

} // namespace

// Runs exchange once per hop until a reply does not redirect, a hop fails or a redirect is
// refused. Method, body and URL are copied because a redirect may change them, while request stays
// as it was given.
HttpResponse perform(HttpRequest const& request)
{
    std::call_once(g_curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    auto deadline = std::chrono::steady_clock::now() + request.timeout;
    std::string method = request.method.empty() ? "GET" : request.method;
    std::string body = request.body;
    std::string url = request.url;
    HttpResponse response;
    for (int hop = 0;; ++hop) {
        std::string redirect;
        exchange(request, method, body, url, deadline, response, redirect);
        // With max_redirects at 0 or less, the 3xx reply itself is the result, with its headers
        // and body.
        if (!response.done() || redirect.empty() || request.max_redirects <= 0)
            return response;
        UrlParts parts;
        bool http = parse_url(redirect, parts);
        // With max_redirects 2, hops 0 and 1 may redirect and a redirect from hop 2 is refused, as
        // 3 > 2. The caller's check comes last, so it is asked only about http and https targets
        // within the limit.
        if (hop + 1 > request.max_redirects || !http
            || (request.allow_redirect && !request.allow_redirect(redirect))) {
            // A fresh response, so the redirecting reply's headers and body are not passed on; its
            // status and URL are.
            HttpResponse refused;
            refused.outcome = HttpOutcome::RedirectRefused;
            refused.status = response.status;
            refused.url = url;
            refused.error
                = hop + 1 > request.max_redirects ? "too many redirects" : "redirect refused: " + redirect;
            return refused;
        }
        // As browsers do: 303, and 301/302 after a POST, continue as GET without the body.
        if (response.status == 303
            || ((response.status == 301 || response.status == 302) && method == "POST")) {
            method = "GET";
            body.clear();
        }
        // Other redirects, such as 307 and 308, arrive here with method and body unchanged, so the
        // same request is repeated at the new URL.
        url = redirect;
    }
}

// Splits an absolute http or https URL, with scheme and host in lower case. On false, parts may
// already be partly filled and must not be used.
bool parse_url(std::string const& url, UrlParts& parts)
{
    // Callers reach this through the module table too, possibly before any perform.
    std::call_once(g_curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURLU* handle = curl_url();
    if (!handle)
        return false;
    // Releases the handle on every return path below.
    struct Free {
        CURLU* h;
        ~Free() { curl_url_cleanup(h); }
    } free_handle { handle };
    if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return false;
    // libcurl allocates each part, so it is copied out and freed here. A part the URL lacks gives
    // false and leaves out untouched.
    auto part = [&](CURLUPart which, unsigned flags, std::string& out) {
        char* value = nullptr;
        if (curl_url_get(handle, which, &value, flags) != CURLUE_OK)
            return false;
        out = value;
        curl_free(value);
        return true;
    };
    std::string port;
    if (!part(CURLUPART_SCHEME, 0, parts.scheme) || !part(CURLUPART_HOST, 0, parts.host))
        return false;
    for (auto& ch : parts.scheme)
        ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
    for (auto& ch : parts.host)
        ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
    if (parts.scheme != "http" && parts.scheme != "https")
        return false;
    // IPv6 hosts come in brackets: "[::1]" becomes "::1".
    if (parts.host.size() >= 2 && parts.host.front() == '[' && parts.host.back() == ']')
        parts.host = parts.host.substr(1, parts.host.size() - 2);
    if (parts.host.empty())
        return false;
    // The flag supplies the scheme's own port when the URL names none: 443 for https, 80 for http.
    part(CURLUPART_PORT, CURLU_DEFAULT_PORT, port);
    parts.port = port.empty() ? 0 : std::atoi(port.c_str());
    if (!part(CURLUPART_PATH, 0, parts.path) || parts.path.empty())
        parts.path = "/";
    // Cleared because parts may still hold the query of an earlier URL.
    if (!part(CURLUPART_QUERY, 0, parts.query))
        parts.query.clear();
    return true;
}

} // namespace qf::platform::http_impl

// C linkage keeps the name unmangled, so it can be looked up by that text, and the visibility
// attribute exports it even from a library built with hidden symbols. The table is static: it is
// valid while the library stays loaded, and the caller does not free it.
extern "C" __attribute__((visibility("default"))) qf::platform::HttpModule const* qf_http_module_v1()
{
    static constexpr qf::platform::HttpModule table {
        qf::platform::http_impl::perform,
        qf::platform::http_impl::parse_url,
    };
    return &table;
}
