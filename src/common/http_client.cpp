/*
 * Checks each address, then passes the request to a module loaded on first use.
 */
#include "common/http_client.h"

#include "common/text.h"
#include "platform/program_modules.h"

namespace qf::http {

bool is_http_url(std::string_view url)
{
    std::string_view rest;
    if (starts_with_ignore_ascii_case(url, "http://"))
        rest = url.substr(7);
    else if (starts_with_ignore_ascii_case(url, "https://"))
        rest = url.substr(8);
    else
        return false;
    return !rest.empty() && rest.front() != '/';
}

namespace {

class ModuleClient final : public Client {
public:
    Result<Response> send(Request const& request) override
    {
        if (!is_http_url(request.url))
            return Error { "only http and https addresses are allowed" };
        // Initialised once, even with concurrent callers. A failed load is kept as well, so later
        // requests return the same error without another attempt.
        static auto const module
            = platform::program_module<HttpModule>("libqf-http.so", "qf_http_module_v1", "HTTP client");
        if (!module)
            return module.error();
        return (*module)->send(request);
    }
};

} // namespace

std::shared_ptr<Client> default_client()
{
    static auto const client = std::make_shared<ModuleClient>();
    return client;
}

} // namespace qf::http
