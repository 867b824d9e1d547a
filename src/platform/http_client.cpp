/*
 * Forwards requests and URL parsing to a library loaded on first need, and decides which hosts
 * count as this machine. One loaded module serves all clients in the process. Loopback checks come
 * in two strengths: one judges the host as the module parsed it, the other reads the URL text
 * itself without loading the module and refuses spellings that two parsers could take differently.
 */
#include "platform/http_client.h"

#include "common/text.h"
#include "platform/linux/http_module.h"
#include "platform/program_modules.h"

#include <charconv>

namespace qf::platform {

namespace {

// The loaded module is process-wide by nature: one library mapped once for every client.
Result<HttpModule const*> http_module()
{
    // Initialised once, even with several threads calling. The result is kept for the life of the
    // process, a failed load included, so later calls get the same error without another attempt.
    static auto const module
        = program_module<HttpModule>(HTTP_MODULE_FILE, "qf_http_module_v1", "HTTP client");
    return module;
}

std::string_view trim_ascii(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// A decimal number without a sign or leading zeros (the HTTP client may read those as octal).
std::optional<unsigned> plain_decimal(std::string_view text)
{
    // Five digits are enough for a port and cannot overflow. "0" passes, "080" does not.
    if (text.empty() || text.size() > 5 || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing stops at the first non-digit, so the end must be checked too; otherwise "80a" would
    // read as 80.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

bool plain_ipv4_loopback(std::string_view host)
{
    if (!is_loopback_host(host) || host == "localhost" || host == "::1")
        return false;
    while (!host.empty()) {
        auto dot = host.find('.');
        if (!plain_decimal(host.substr(0, dot)))
            return false;
        if (dot == std::string_view::npos)
            break;
        host.remove_prefix(dot + 1);
    }
    return true;
}

} // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const
{
    auto wanted = ascii_lower(std::string(name));
    for (auto const& h : headers) {
        if (ascii_lower(h.name) == wanted)
            return std::string(trim_ascii(h.value));
    }
    return std::nullopt;
}

HttpResponse HostHttpClient::perform(HttpRequest const& request) const
{
    auto module = http_module();
    if (!module) {
        HttpResponse response;
        // The outcome keeps its default of Failed, so the caller sees a load error as an ordinary
        // failed exchange.
        response.error = module.error().message;
        return response;
    }
    return module.value()->perform(request);
}

std::optional<UrlParts> parse_http_url(std::string const& url)
{
    auto module = http_module();
    if (!module)
        return std::nullopt;
    // A module that cannot be loaded gives the same nullopt as a bad URL, so callers cannot tell
    // the two apart.
    UrlParts parts;
    if (!module.value()->parse_url(url, parts))
        return std::nullopt;
    return parts;
}

bool is_loopback_host(std::string_view host)
{
    if (host == "localhost" || host == "::1")
        return true;
    // A dotted IPv4 address in 127.0.0.0/8: four decimal parts, the first 127.
    int parts = 0;
    bool first_is_127 = false;
    while (true) {
        auto dot = host.find('.');
        auto part = host.substr(0, dot);
        unsigned value = 0;
        auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (part.empty() || ec != std::errc() || end != part.data() + part.size() || value > 255)
            return false;
        if (parts == 0)
            first_is_127 = value == 127;
        ++parts;
        if (dot == std::string_view::npos)
            break;
        host.remove_prefix(dot + 1);
    }
    return parts == 4 && first_is_127;
}

bool secret_may_travel_to(std::string const& url)
{
    auto parts = parse_http_url(url);
    return parts && (parts->scheme == "https" || is_loopback_host(parts->host));
}

std::optional<LoopbackAddress> plain_loopback_address(std::string_view url)
{
    std::uint16_t port = 0;
    if (starts_with_ignore_ascii_case(url, "http://")) {
        url.remove_prefix(7);
        port = 80;
    } else if (starts_with_ignore_ascii_case(url, "https://")) {
        url.remove_prefix(8);
        port = 443;
    } else {
        return std::nullopt;
    }
    auto authority = url.substr(0, url.find_first_of("/?#"));
    if (authority.find_first_of("@%\\ \t") != std::string_view::npos)
        return std::nullopt;
    std::string_view host, port_text;
    bool has_port = false;
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos || authority.substr(1, close - 1) != "::1")
            return std::nullopt;
        host = "::1";
        auto rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return std::nullopt;
            has_port = true;
            port_text = rest.substr(1);
        }
    } else {
        // An IPv6 address without brackets is refused: "::1" splits at its first colon and leaves
        // an empty host.
        auto colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos) {
            has_port = true;
            port_text = authority.substr(colon + 1);
        }
        if (equals_ignore_ascii_case(host, "localhost"))
            host = "localhost";
        else if (!plain_ipv4_loopback(host))
            return std::nullopt;
    }
    if (has_port) {
        auto value = plain_decimal(port_text);
        // A colon with nothing after it is refused and does not fall back to the scheme's port.
        // The upper bound matters since five digits reach 99999, and it makes the narrowing below
        // lossless.
        if (!value || *value == 0 || *value > 65535)
            return std::nullopt;
        port = static_cast<std::uint16_t>(*value);
    }
    return LoopbackAddress { std::string(host), port };
}

} // namespace qf::platform
