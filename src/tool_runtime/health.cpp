#include "tool_runtime/health.h"

#include "common/json_full.h"
#include "common/text.h"
#include "platform/http_client.h"

namespace qf::tool_runtime {

namespace {

std::optional<std::string> text_member(Json const& object, char const* key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

} // namespace

Result<SidecarHealthReply> gateway_health_check(std::string_view base_url)
{
    std::string base(trim_unicode_space(base_url));
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    if (base.empty())
        return Error { "tool-runtime gateway base URL is empty" };

    platform::HttpRequest request;
    request.url = base + "/health";
    request.timeout = HEALTH_TIMEOUT;
    request.connect_timeout = HEALTH_TIMEOUT;
    request.max_body_bytes = MAX_HEALTH_BYTES;
    auto response = platform::host_http_client().perform(request);
    if (!response.done())
        return Error { "tool-runtime gateway request failed (" + response.error + ")" };
    if (response.status >= 400)
        return Error { "tool-runtime gateway request failed (" + request.url + ": status code "
            + std::to_string(response.status) + ")" };

    Json body;
    try {
        body = Json::parse(response.body);
    } catch (Json::exception const& e) {
        return Error { std::string("tool-runtime gateway JSON decode failed (") + e.what() + ")" };
    }
    SidecarHealthReply reply;
    bool healthy = false;
    if (body.is_object()) {
        auto status = body.find("status");
        if (status != body.end() && status->is_string()) {
            auto text = status->get<std::string>();
            healthy = text.size() == 2 && equals_ignore_ascii_case(text, "ok");
            reply.status = text;
        } else {
            auto ok = body.find("ok");
            healthy = ok != body.end() && ok->is_boolean() && ok->get<bool>();
            reply.status = "ok";
        }
    }
    if (!healthy)
        return Error { "tool-runtime gateway /health unexpected status: " + dump_compact(body) };
    reply.transport = text_member(body, "transport");
    reply.version = text_member(body, "version");
    return reply;
}

GatewayStatus gateway_status_from_health(std::string_view base_url)
{
    GatewayStatus status;
    auto probe = gateway_health_check(base_url);
    if (!probe) {
        status.detail = probe.error().message;
        return status;
    }
    status.reachable = true;
    status.detail = probe->status;
    if (probe->transport)
        status.detail += " (" + *probe->transport + ")";
    status.version = probe->version;
    return status;
}

} // namespace qf::tool_runtime
