// One GET through libcurl: http and https only (also after redirects), TLS verified, time and size
// limits, and an HTML page told apart from the file that was asked for.

#include "common/text.h"
#include "platform/linux/desktop_impl.h"

#include <curl/curl.h>

#include <mutex>

namespace qf::platform::desktop_impl {

namespace {

// State shared with on_body through its user pointer. The curl handle is borrowed: http_get
// creates it and cleans it up.
struct Transfer {
    CURL* curl { nullptr };
    std::uint64_t max_bytes { 0 };
    HttpGetResult result;
};

// A missing type, or one with a byte outside 0x20 to 0x7E, counts as not HTML. The search ignores
// case and parameters, so "Text/HTML; charset=utf-8" matches.
bool is_html(char const* content_type)
{
    if (!content_type)
        return false;
    std::string value = content_type;
    for (unsigned char c : value) {
        if (c < 0x20 || c > 0x7E)
            return false; // not visible ASCII: not looked at
    }
    return ascii_lower(value).find("text/html") != std::string::npos;
}

// Returning fewer bytes than were given makes libcurl stop with a write error, so both refusals
// below end with ok false; the html and too_long flags tell the caller which it was.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    auto& result = transfer->result;
    std::size_t bytes = size * count;
    // The headers are complete when the first piece arrives, so the type is checked once, before
    // anything is stored.
    if (!result.started) {
        result.started = true;
        char* content_type = nullptr;
        curl_easy_getinfo(transfer->curl, CURLINFO_CONTENT_TYPE, &content_type);
        if (is_html(content_type)) {
            result.html = true;
            return 0;
        }
    }
    // With a limit of 10 and 8 bytes held, a piece of 3 is refused whole and the 8 stay; a piece
    // of 2 still fits.
    if (result.body.size() + bytes > transfer->max_bytes) {
        result.too_long = true;
        return 0;
    }
    result.body.append(data, bytes);
    return bytes;
}

std::once_flag g_curl_once;

} // namespace

HttpGetResult http_get(std::string const& url, HttpGetLimits const& limits)
{
    std::call_once(g_curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    Transfer transfer;
    transfer.max_bytes = limits.max_bytes;
    transfer.curl = curl_easy_init();
    if (!transfer.curl) {
        transfer.result.reason = "the HTTP client cannot be started";
        return transfer.result;
    }
    char error_text[CURL_ERROR_SIZE] = {};
    CURL* curl = transfer.curl;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, limits.max_redirects);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.timeout.count()));
    // Makes a status of 400 or more a failure, so an error page is not taken for the file.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    CURLcode code = curl_easy_perform(curl);
    if (code == CURLE_OK && !transfer.result.started) {
        // An empty body: the content type is still looked at.
        char* content_type = nullptr;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &content_type);
        transfer.result.html = is_html(content_type);
    }
    curl_easy_cleanup(curl);
    transfer.result.ok = code == CURLE_OK;
    // The buffer was zeroed before the transfer, so a first byte of 0 means libcurl wrote no
    // detail and the code's general text is used.
    if (!transfer.result.ok)
        transfer.result.reason = error_text[0] ? error_text : curl_easy_strerror(code);
    return transfer.result;
}

} // namespace qf::platform::desktop_impl
