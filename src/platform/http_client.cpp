#include "platform/http_client.h"

#include "common/text.h"
#include "platform/linux/http_module.h"
#include "platform/program_modules.h"

#include <charconv>

namespace qf::platform {

namespace {

Result<HttpModule const*> http_module()
{
    static auto const module
        = program_module<HttpModule>(HTTP_MODULE_FILE, "qf_http_module_v1", "HTTP client");
    return module;
}

class HostHttpClient final : public HttpClient {
public:
    HttpResponse perform(HttpRequest const& request) const override
    {
        auto module = http_module();
        if (!module) {
            HttpResponse response;
            response.error = module.error().message;
            return response;
        }
        return module.value()->perform(request);
    }
};

std::string_view trim_ascii(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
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

HttpClient const& host_http_client()
{
    static HostHttpClient const client;
    return client;
}

std::optional<UrlParts> parse_http_url(std::string const& url)
{
    auto module = http_module();
    if (!module)
        return std::nullopt;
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

} // namespace qf::platform
