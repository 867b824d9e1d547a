/*
 * Speaks JSON-RPC to the gateway over HTTP and turns its replies, plain JSON or an event stream,
 * into values or error texts. A session starts with mcp_initialize, which returns a client holding
 * the session id and protocol version the server named; mcp_tools_call works through that client,
 * and close ends the session. Outgoing messages pass through post and request, where the address
 * and header values are checked before anything is sent. Replies come back through read_mcp_reply
 * and decode_jsonrpc_response. Each post leaves its kind of failure in the client, so that the
 * owner can decide whether the session can be kept.
 */
#include "tool_runtime/mcp_client.h"

#include "common/json_full.h"
#include "common/text.h"
#include "platform/http_client.h"

#include <algorithm>
#include <vector>

namespace qf::tool_runtime {

namespace {

// Every byte a tab or in 0x20..0x7E.
bool is_visible_ascii(std::string_view text)
{
    for (unsigned char c : text)
        if (c != '\t' && (c < 0x20 || c > 0x7E))
            return false;
    return true;
}

// A header value that would be refused or split the request: a control character other than tab.
bool has_control_character(std::string_view text)
{
    // The bytes are read as unsigned because a signed char would make 0xC3 equal to -61, below
    // 0x20, and text with non-ASCII letters would be taken for control characters.
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\t') || c == 0x7F)
            return true;
    return false;
}

// The parser's message for a text that is not one JSON value.
std::optional<std::string> parse_error(std::string_view text, Json& out)
{
    // Returns nothing on success, and only then is out meaningful. The depth is measured on the
    // text first, so that a too deeply nested reply never becomes a value that recursive code has
    // to walk.
    if (!json_depth_within(text, MAX_JSON_DEPTH))
        return std::string("nesting deeper than ") + std::to_string(MAX_JSON_DEPTH) + " levels";
    try {
        out = Json::parse(text.begin(), text.end());
        return std::nullopt;
    } catch (Json::exception const& e) {
        return std::string(e.what());
    }
}

// The name is empty when the event had no "event:" line; read_sse treats that like "message", the
// default type of the format.
struct SseEvent {
    std::string name;
    std::string data;
};

// Collects fields line by line until a blank line ends the event. The lines "event: message",
// "data: [1," and "data: 2]" followed by a blank line give one event named "message" whose data is
// "[1,", a line break and "2]". Lines with other fields, such as "id:", are passed over.
std::vector<SseEvent> split_sse_events(std::string_view body)
{
    std::vector<SseEvent> events;
    std::string name, data;
    auto finish = [&] {
        // An event without data is dropped, yet its name is still cleared so that it does not
        // carry over to the next event.
        if (!data.empty())
            events.push_back({ name, data });
        name.clear();
        data.clear();
    };
    size_t at = 0;
    // After a final line break the position equals the body's size. substr allows that and gives
    // one last empty line, and the failed find then ends the loop.
    while (at <= body.size()) {
        auto end = body.find('\n', at);
        auto line = body.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        // With CRLF line ends a blank line arrives as a lone carriage return; unless it is
        // stripped, the events would run together.
        while (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty()) {
            finish();
        } else if (line.starts_with("event:")) {
            name = trim_unicode_space(line.substr(6));
        } else if (line.starts_with("data:")) {
            auto rest = line.substr(5);
            // The format allows one optional space after the colon. Further spaces belong to the
            // data.
            if (rest.starts_with(' '))
                rest.remove_prefix(1);
            if (!data.empty())
                data += '\n';
            data += rest;
        }
        if (end == std::string_view::npos)
            break;
        at = end + 1;
    }
    // Keeps the last event of a stream that ends without a blank line; when one came before, there
    // is no data left and nothing is added.
    finish();
    return events;
}

Result<Json> read_sse(std::string_view body)
{
    for (auto const& event : split_sse_events(body)) {
        if (!event.name.empty() && event.name != "message")
            continue;
        if (trim_unicode_space(event.data).empty())
            continue;
        Json value;
        if (auto error = parse_error(event.data, value))
            return Error { "tool-runtime MCP SSE JSON decode failed: " + *error };
        // A stream may carry notifications ahead of the reply. They have neither member and are
        // skipped, whereas a message event that is not valid JSON ends the reading with an error.
        if (value.is_object() && (value.contains("result") || value.contains("error")))
            return value;
    }
    return Error { "tool-runtime MCP SSE stream has no JSON-RPC result" };
}

// Members of every object in ascending key order, two-space indent.
std::string message_text(Json const& message)
{
    // nlohmann::json keeps object members in a sorted map, so the conversion alone puts the keys
    // in order at every level.
    nlohmann::json sorted(message);
    // The replace handler writes invalid UTF-8 as the replacement character; the default handler
    // would throw out of post.
    return sorted.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

// Contacts nobody: the session id and the versions stay empty until mcp_initialize has had its
// answer. Only the address of the HTTP client is kept, while the other parts of the context are
// copied or unused.
McpHttpClient::McpHttpClient(McpContext const& context, std::string endpoint, std::string token)
    : m_http(&context.http)
    , m_timeout(context.timeout)
    , m_endpoint(std::move(endpoint))
    , m_token(std::move(token))
{
}

std::string mcp_endpoint_url(std::string_view base_url)
{
    std::string base(trim_unicode_space(base_url));
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    if (base.empty())
        return {};
    return base.ends_with("/mcp") ? base + "/" : base + "/mcp/";
}

namespace {

std::string const FAILED = "tool-runtime MCP request failed: ";

} // namespace

Result<platform::HttpRequest> McpHttpClient::request(char const* method) const
{
    // All checks come before the request is built, so the token is never put into one for a
    // refused address. The messages name the endpoint but not the token or the session id.
    if (!platform::parse_http_url(m_endpoint))
        return Error { FAILED + "malformed endpoint URL " + m_endpoint };
    if (!platform::secret_may_travel_to(m_endpoint))
        return Error { FAILED + "the bearer token is only sent over https or to a loopback host, not to "
            + m_endpoint };
    if (has_control_character(m_token))
        return Error { FAILED + "the bearer token is not a valid header value" };
    if (m_session_id && has_control_character(*m_session_id))
        return Error { FAILED + "the session id is not a valid header value" };

    platform::HttpRequest request;
    request.method = method;
    request.url = m_endpoint;
    request.headers = {
        { "Authorization", "Bearer " + m_token },
        { "Accept", "application/json, text/event-stream" },
    };
    // Both headers are missing from the initialize request, since their values come from its
    // reply.
    if (m_session_id)
        request.headers.push_back({ "mcp-session-id", *m_session_id });
    if (m_protocol_version)
        request.headers.push_back({ "mcp-protocol-version", *m_protocol_version });
    request.timeout = m_timeout;
    request.connect_timeout = request.timeout;
    request.max_body_bytes = MAX_MCP_REPLY_BYTES;
    request.keep_connection = true; // a session's requests go to the same endpoint one after the other
    return request;
}

Result<void> McpHttpClient::close(std::chrono::milliseconds limit) const
{
    // A server that gave no session id keeps nothing this client could end, so this counts as
    // success.
    if (!m_session_id)
        return {};
    auto request = QF_TRY(this->request("DELETE"));
    // The shorter limit wins: a client with 30 seconds closes within the default 5, and one with 2
    // seconds keeps its 2.
    request.timeout = std::min<std::chrono::milliseconds>(m_timeout, limit);
    request.connect_timeout = request.timeout;
    auto response = m_http->perform(request);
    if (response.status == 0)
        return Error { FAILED + response.error };
    // A 404 means the session is already gone and a 405 that clients may not end it; neither
    // leaves anything to do.
    if (response.status >= 400 && response.status != 404 && response.status != 405)
        return Error { "tool-runtime MCP HTTP " + std::to_string(response.status) };
    return {};
}

Result<McpHttpReply> McpHttpClient::post(Json const& message) const
{
    // Set before the first possible return, so that an early exit never leaves the kind of an
    // earlier request behind. The paths below that know better overwrite it.
    m_last_failure = McpFailure::Other;
    auto request = QF_TRY(this->request("POST"));
    request.headers.push_back({ "Content-Type", "application/json" });
    request.body = message_text(message);

    auto response = m_http->perform(request);
    if (response.outcome == platform::HttpOutcome::ConnectFailed)
        m_last_failure = McpFailure::Unreachable;
    else if (response.status == 404 && m_session_id)
        m_last_failure = McpFailure::SessionGone;
    if (response.status == 0 || response.outcome == platform::HttpOutcome::ConnectFailed)
        return Error { FAILED + response.error };
    if (response.status == 401)
        return Error { "tool-runtime gateway unauthorized (Bearer token)" };
    if (response.status >= 400)
        return Error { "tool-runtime MCP HTTP " + std::to_string(response.status) };

    McpHttpReply reply;
    // The id is sent back as a header with later requests, so a value with other characters is
    // treated as absent.
    if (auto session = response.header("mcp-session-id"); session && is_visible_ascii(*session))
        reply.session_id = *session;
    if (auto type = response.header("content-type"); type && is_visible_ascii(*type))
        reply.content_type = *type;
    // Accepted is the usual answer to a notification and carries no message, so the reply returns
    // with an empty body before completeness is checked.
    if (response.status == 202) {
        m_last_failure = McpFailure::None;
        return reply;
    }
    // A good status can arrive with the body still incomplete, and part of a JSON text must not
    // reach the parser.
    if (!response.done())
        return Error { "tool-runtime MCP read body failed (" + m_endpoint + "): " + response.error };
    reply.body = std::move(response.body);
    m_last_failure = McpFailure::None;
    return reply;
}

Result<Json> read_mcp_reply(McpHttpReply const& reply)
{
    auto body = trim_unicode_space_start(reply.body);
    // The type is searched for, not compared, because it may carry a parameter such as ";
    // charset=utf-8". The start of the body decides when the header does not say that it is a
    // stream.
    if (ascii_lower(reply.content_type).find("text/event-stream") != std::string::npos
        || body.starts_with("event:") || body.starts_with("data:"))
        return read_sse(reply.body);
    Json value;
    if (auto error = parse_error(trim_unicode_space(reply.body), value))
        return Error { "tool-runtime MCP JSON decode failed: " + *error };
    return value;
}

Result<Json> McpHttpClient::send_request(std::string_view method, Json const& params)
{
    // The counter is shared by copies of the client, and the atomic step gives each request its
    // own number from 1 on. A number is used up even if the post fails.
    Json message { { "id", m_next_id->fetch_add(1) }, { "jsonrpc", "2.0" }, { "method", method },
        { "params", params } };
    auto reply = QF_TRY(post(message));
    // Only the initialize reply may set the session id; one in a later reply does not move the
    // client to another session.
    if (method == "initialize" && reply.session_id)
        m_session_id = reply.session_id;
    return read_mcp_reply(reply);
}

Result<Json> decode_jsonrpc_response(Json const& message)
{
    if (message.is_object()) {
        // The error is looked at first, so a message holding both members fails. An error without
        // a message string keeps the general text.
        if (auto error = message.find("error"); error != message.end()) {
            std::string text = "JSON-RPC error";
            if (error->is_object()) {
                auto m = error->find("message");
                if (m != error->end() && m->is_string())
                    text = m->get<std::string>();
            }
            return Error { "mcp jsonrpc error: " + text };
        }
        if (auto result = message.find("result"); result != message.end())
            return *result;
    }
    return Error { "mcp response missing result" };
}

Result<McpHttpClient> mcp_initialize(
    McpContext const& context, std::string_view base_url, std::string const& token)
{
    auto endpoint = mcp_endpoint_url(base_url);
    if (endpoint.empty())
        return Error { "tool-runtime gateway base URL is empty" };
    McpHttpClient client(context, std::move(endpoint), token);
    Json params { { "capabilities", Json::object() },
        { "clientInfo", { { "name", "quenfold" }, { "version", context.client_version } } },
        { "protocolVersion", MCP_PROTOCOL_VERSION } };
    auto response = QF_TRY(client.send_request("initialize", params));
    auto result = QF_TRY(decode_jsonrpc_response(response));
    if (result.is_object()) {
        auto protocol = result.find("protocolVersion");
        // Stored before the notification below is posted, so that request already carries the
        // version header. A missing or empty version leaves the field unset and the header out.
        if (protocol != result.end() && protocol->is_string() && !protocol->get<std::string>().empty())
            client.m_protocol_version = protocol->get<std::string>();
        auto info = result.find("serverInfo");
        if (info != result.end() && info->is_object()) {
            auto version = info->find("version");
            if (version != info->end() && version->is_string() && !version->get<std::string>().empty())
                client.m_server_version = version->get<std::string>();
        }
    }
    Json notification { { "jsonrpc", "2.0" }, { "method", "notifications/initialized" },
        { "params", Json::object() } };
    // A notification has no id and gets no JSON-RPC answer, so it goes through post directly;
    // send_request would try to parse a reply. If it fails, no client is returned.
    QF_TRY(client.post(notification));
    return client;
}

Result<Json> mcp_tools_call(McpHttpClient& client, std::string_view tool_name, Json const& arguments)
{
    Json params { { "arguments", arguments }, { "name", tool_name } };
    auto response = QF_TRY(client.send_request("tools/call", params));
    auto result = QF_TRY(decode_jsonrpc_response(response));
    if (!result.is_object())
        return result;

    auto flag = result.find("isError");
    // A missing flag, or one that is not a boolean, counts as no error.
    bool is_error = flag != result.end() && flag->is_boolean() && flag->get<bool>();
    // The whole result is the fallback, kept when neither branch below finds something better.
    Json value = result;
    if (auto structured = result.find("structuredContent"); structured != result.end()) {
        value = *structured;
    } else if (auto content = result.find("content"); content != result.end() && content->is_array()) {
        for (auto const& item : *content) {
            if (!item.is_object())
                continue;
            auto text = item.find("text");
            if (text == item.end() || !text->is_string())
                continue;
            // Texts that are not JSON are passed over: with the items "done" and "[1,2]" the value
            // is the array from the second.
            if (auto parsed = parse_json(text->get<std::string>())) {
                value = std::move(*parsed);
                break;
            }
        }
    }
    if (!is_error)
        return value;
    // The tool's own text is preferred: a value whose "error" member is the string "no such file"
    // gives "mcp tool error: no such file". If that member is not a string, "message" is tried,
    // and otherwise the general text stays.
    std::string message = "tool call failed";
    if (value.is_object()) {
        auto error = value.find("error");
        if (error != value.end() && error->is_string()) {
            message = error->get<std::string>();
        } else if (auto m = value.find("message"); m != value.end()) {
            if (m->is_string())
                message = m->get<std::string>();
        }
    }
    return Error { "mcp tool error: " + message };
}

} // namespace qf::tool_runtime
