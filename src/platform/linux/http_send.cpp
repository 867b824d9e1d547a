// The general HTTP exchange of common/http_client.h through libcurl.

#include "platform/linux/desktop_impl.h"

#include <curl/curl.h>

#include <mutex>

namespace qf::platform::desktop_impl {

namespace {

// Passed to on_body as its user pointer; the reply is built up in place and then returned.
struct Transfer {
    std::uint64_t max_bytes { 0 };
    http::Reply reply;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    std::size_t bytes = size * count;
    // A piece that would pass the limit is dropped whole, while what came before stays in the
    // reply: with a limit of 10 and 8 held, 3 more bytes leave 8.
    if (transfer->reply.body.size() + bytes > transfer->max_bytes) {
        transfer->reply.too_long = true;
        return 0; // stops the transfer
    }
    transfer->reply.body.append(data, bytes);
    return bytes;
}

std::once_flag g_curl_once;

} // namespace

// Blocks until the exchange ends. An error status such as 404 is still a complete reply with no
// error text, because libcurl is not told to fail on it; the caller has to look at status.
http::Reply http_send(http::Request const& request)
{
    std::call_once(g_curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    Transfer transfer;
    transfer.max_bytes = request.max_bytes;
    CURL* curl = curl_easy_init();
    if (!curl) {
        transfer.reply.error = "the HTTP client cannot be started";
        return transfer.reply;
    }
    char error_text[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;
    for (auto const& [name, value] : request.headers)
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    // curl would add "Expect: 100-continue" to larger bodies and wait for the server's go-ahead.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Without this, libcurl follows nothing and the 3xx reply itself is returned.
    if (request.redirects == http::Redirects::Follow) {
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    }
    if (!request.use_proxy)
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    if (request.method == http::Method::Post) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // libcurl reads the body from the request without copying it; the size set next lets it
        // contain zero bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
    CURLcode code = curl_easy_perform(curl);
    long status = 0;
    // Must come before the cleanup, which ends the handle. The status stays 0 when no reply
    // arrived, and replied rests on that: a body cut off after a 200 has replied true and complete
    // false.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    auto& reply = transfer.reply;
    reply.status = status;
    reply.replied = status != 0;
    reply.complete = code == CURLE_OK;
    if (code != CURLE_OK) {
        // libcurl would report just a write error here, so the limit is named instead.
        if (reply.too_long)
            reply.error = "the reply body is larger than " + std::to_string(request.max_bytes) + " bytes";
        else
            reply.error = error_text[0] ? error_text : curl_easy_strerror(code);
    }
    return reply;
}

} // namespace qf::platform::desktop_impl
