#pragma once

// The Model Context Protocol client of the tool runtime: JSON-RPC 2.0 messages POSTed to one endpoint
// ("{base}/mcp/"), replies read as a JSON body or a server-sent-event stream. One client is one session.
// A copy is another handle on the same session: copies may be used from several threads at once (each copy
// by one thread), their requests numbered from one counter so no two carry the same id.
//
// The bearer token goes with every request, and only where it cannot be read on the way: to an https
// endpoint, or over http to a loopback host. It never appears in an error text.

#include "common/json.h"
#include "common/result.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qf::platform {
class HttpClient;
struct HttpRequest;
} // namespace qf::platform

namespace qf::tool_runtime {

inline constexpr std::chrono::seconds MCP_TIMEOUT { 30 };
// Past this a reply is refused: the gateway's values are small records.
inline constexpr std::uint64_t MAX_MCP_REPLY_BYTES = 8ULL * 1024 * 1024;
inline constexpr char const* MCP_PROTOCOL_VERSION = "2025-03-26";
// Ending a session waits no longer than this: the answer of the call it followed is already known.
inline constexpr std::chrono::seconds MCP_CLOSE_TIMEOUT { 5 };
// The limit of ending the kept session when the program exits, which waits for nothing longer.
inline constexpr std::chrono::seconds MCP_EXIT_CLOSE_TIMEOUT { 2 };

struct McpHttpReply {
    std::string content_type; // empty when absent or not visible ASCII
    std::string body;
    std::optional<std::string> session_id; // "mcp-session-id", when present and visible ASCII
};

// Why the last request of a client failed, where that decides whether the session can be kept.
enum class McpFailure {
    None,
    Unreachable, // nothing answered at the endpoint: the request was never received
    SessionGone, // HTTP 404 to a request in a session: the server ended the session, the request was not run
    Other,
};

// What every session is handed: the HTTP client (it outlives the sessions), the version named in clientInfo
// (the application's) and the limit of each request.
struct McpContext {
    platform::HttpClient const& http;
    std::string client_version { "0.0.0" };
    std::chrono::milliseconds timeout { MCP_TIMEOUT };
};

class McpHttpClient {
public:
    McpHttpClient(McpContext const& context, std::string endpoint, std::string token);

    std::string const& endpoint() const { return m_endpoint; }
    std::optional<std::string> const& session_id() const { return m_session_id; }
    std::optional<std::string> const& protocol_version() const { return m_protocol_version; }
    std::optional<std::string> const& server_version() const { return m_server_version; }
    McpFailure last_failure() const { return m_last_failure; }

    // One message as indented JSON; a status of 400 or above is an error.
    Result<McpHttpReply> post(Json const& message) const;
    // A request with the next id; the reply message (JSON or the first usable event of a stream).
    Result<Json> send_request(std::string_view method, Json const& params);
    // Ends the session on the server (DELETE with its session id); nothing to do without a session id. A
    // server that does not let clients end sessions (405) has nothing more to be told. The request takes
    // at most `limit`.
    Result<void> close(std::chrono::milliseconds limit = MCP_CLOSE_TIMEOUT) const;

private:
    friend Result<McpHttpClient> mcp_initialize(
        McpContext const& context, std::string_view base_url, std::string const& token);

    // A request to the endpoint with the token and the session's headers, or why none can be sent.
    Result<platform::HttpRequest> request(char const* method) const;

    platform::HttpClient const* m_http;
    std::chrono::milliseconds m_timeout;
    std::string m_endpoint;
    std::string m_token;
    std::optional<std::string> m_session_id;
    std::optional<std::string> m_protocol_version;
    std::optional<std::string> m_server_version;
    std::shared_ptr<std::atomic<std::uint64_t>> m_next_id { std::make_shared<std::atomic<std::uint64_t>>(1) };
    mutable McpFailure m_last_failure { McpFailure::None };
};

// "{base}/mcp/" from a base with or without a trailing "/mcp" and slashes; empty for a blank base.
std::string mcp_endpoint_url(std::string_view base_url);

// Opens a session: initialize (naming the context's client version), then notifications/initialized.
Result<McpHttpClient> mcp_initialize(
    McpContext const& context, std::string_view base_url, std::string const& token);

// tools/call; the tool's value: structuredContent, else the first text content that parses as JSON, else
// the whole result. A result flagged isError fails with "mcp tool error: {}".
Result<Json> mcp_tools_call(McpHttpClient& client, std::string_view tool_name, Json const& arguments);

// The "result" member of a response message, or its error.
Result<Json> decode_jsonrpc_response(Json const& message);

// The JSON-RPC message of a reply: parsed JSON, or the first event of an SSE stream that carries a
// result or an error.
Result<Json> read_mcp_reply(McpHttpReply const& reply);

} // namespace qf::tool_runtime
