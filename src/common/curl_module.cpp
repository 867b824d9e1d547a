// The libcurl side of the HTTP client, built as its own module (see http_client.h). It calls nothing of
// the program, so it loads into any of the programs.

#include "common/http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace qf::http::curl_impl {

namespace {

// State that send shares with on_body during one transfer. The two flags keep the reason for a
// stop, because libcurl reports the same write error for both.
struct Transfer {
    Request const* request { nullptr };
    Response response;
    std::uint64_t received { 0 };
    bool too_large { false };
    bool sink_stopped { false };
};

// Takes each piece of the body as it arrives; returning fewer bytes than were offered makes
// libcurl abort the transfer.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    std::size_t bytes = size * count;
    // The limit is checked before the piece is handed on. With max_body 100 and 90 received, a
    // piece of 10 still passes, while one of 11 is dropped whole.
    if (transfer->received + bytes > transfer->request->max_body) {
        transfer->too_large = true;
        return 0;
    }
    transfer->received += bytes;
    // With a receiver set, pieces go to it alone and response.body stays untouched.
    if (transfer->request->on_body) {
        if (!transfer->request->on_body(std::string_view(data, bytes))) {
            transfer->sink_stopped = true;
            return 0;
        }
        return bytes;
    }
    transfer->response.body.append(data, bytes);
    return bytes;
}

std::once_flag g_curl_once;

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Runs one request to its end on the calling thread, with a new handle each time, so no connection
// or option carries over to the next. An HTTP error status such as 404 is still a Response; an
// Error means that the transfer itself failed.
Result<Response> send(Request const& request)
{
    // The global set-up must come before the first handle, and call_once makes other threads wait
    // until it is done.
    std::call_once(g_curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle)
        return Error { "the HTTP client cannot be started" };
    CURL* curl = handle.get();
    Transfer transfer;
    transfer.request = &request;
    char error_text[CURL_ERROR_SIZE] = {};
    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (auto const& [name, value] : request.headers) {
        std::string line = name + ": " + value;
        // On failure append returns null and leaves the old list intact, which headers still owns
        // and frees.
        auto* grown = curl_slist_append(headers.get(), line.c_str());
        if (!grown)
            return Error { "the HTTP client is out of memory" };
        (void)headers.release();
        // Append returns the same head once the list has an entry. Ownership is released first,
        // since reset would otherwise free the very list it is given.
        headers.reset(grown);
    }
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // With max_redirects at 0, a redirect answer comes back to the caller as it is.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.max_redirects > 0 ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, request.max_redirects);
    // This covers the whole transfer, redirects included; libcurl takes 0 as no limit.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    if (request.connect_timeout)
        curl_easy_setopt(
            curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout->count()));
    // Keeps libcurl from using signals for timeouts, which would disturb a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    // Stops early when the server announces too large a size; on_body covers replies that announce
    // none.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body));
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    if (headers)
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    if (request.method != "GET")
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.body) {
        // libcurl keeps this pointer without copying, so the body must stay unchanged until the
        // transfer ends. The explicit size lets it contain zero bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    }
    CURLcode code = curl_easy_perform(curl);
    // The flags come before the general code check, or a stop by on_body would show up as a mere
    // write error.
    if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED)
        return Error { "the reply is larger than " + std::to_string(request.max_body) + " bytes" };
    if (transfer.sink_stopped)
        return Error { "the transfer was stopped by its receiver" };
    if (code != CURLE_OK)
        return Error { error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(code)) };
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    // The handle owns this string and the effective URL below, so both are read before it is
    // cleaned up. The type is null when the reply names none.
    char* content_type = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK && content_type)
        transfer.response.content_type = content_type;
    char* effective = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        transfer.response.effective_url = effective;
    return std::move(transfer.response);
}

HttpModule const TABLE { &send };

} // namespace

} // namespace qf::http::curl_impl

// C linkage keeps the symbol name unmangled for lookup by name, and default visibility exports it
// even in a build that hides symbols. The table is static, so the pointer holds while the module
// stays loaded.
extern "C" [[gnu::visibility("default")]] qf::http::HttpModule const* qf_http_module_v1()
{
    return &qf::http::curl_impl::TABLE;
}
