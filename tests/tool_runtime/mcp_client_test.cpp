/*
 * Checks how the MCP client opens a session, unpacks replies and words its failures, and how the
 * health probe of the gateway reports its status. The tests over HTTP script a FakeGateway with
 * canned replies, open a session on its base URL, then compare the returned JSON or the error
 * text. What the client sent is read back from the gateway's record of seen requests. The steps
 * that need no server, read_mcp_reply and decode_jsonrpc_response, are also fed tables of literal
 * input.
 */
#include "common/json_full.h"
#include "fake_gateway.h"
#include "platform/http_client.h"
#include "tool_runtime/health.h"
#include "tool_runtime/mcp_client.h"

#include <gtest/gtest.h>

#include <chrono>

namespace qf::tool_runtime {

namespace {

using test::FakeGateway;
using test::rpc_result;
using Reply = FakeGateway::Reply;

platform::HostHttpClient const HTTP;

// The program's context, with the request limit given.
McpContext context(std::chrono::milliseconds timeout = MCP_TIMEOUT) { return { HTTP, "0.0.0", timeout }; }

// The bare result of an initialize reply; rpc_result puts the JSON-RPC envelope around it where a
// test builds the reply itself. The session test expects both of its versions back, so changing
// one here means changing it there.
std::string const INIT = R"({"protocolVersion":"2025-03-26","serverInfo":{"name":"g","version":"1.4.0"}})";

// "(opened)", or why the session could not be opened.
std::string opened(std::string const& base_url, std::chrono::milliseconds timeout = MCP_TIMEOUT)
{
    // The client is dropped on return, so what counts is whether the handshake succeeded.
    auto client = mcp_initialize(context(timeout), base_url, "tok");
    return client ? "(opened)" : client.error().message;
}

// Outer spaces, trailing slashes and an /mcp that is already there must not lead to a doubled or
// missing path segment.
TEST(McpEndpoint, EveryFormOfTheBaseGivesOneEndpoint)
{
    for (auto base : { "http://127.0.0.1:18778", "http://127.0.0.1:18778/", " http://127.0.0.1:18778/mcp ",
             "http://127.0.0.1:18778/mcp///" })
        EXPECT_EQ(mcp_endpoint_url(base), "http://127.0.0.1:18778/mcp/") << base;
    // Another path is kept and extended: /api/ becomes /api/mcp/.
    EXPECT_EQ(mcp_endpoint_url("http://127.0.0.1:18778/api/"), "http://127.0.0.1:18778/api/mcp/");
    // Without its spaces and its slash nothing is left of " / ", so the session fails on the base
    // URL itself.
    EXPECT_EQ(
        mcp_initialize(context(), " / ", "t").error().message, "tool-runtime gateway base URL is empty");
}

TEST(McpSession, InitializeLearnsSessionAndProtocolThatLaterRequestsCarry)
{
    FakeGateway gateway;
    // This reply carries a session id of its own, to show that the client keeps the one from
    // initialize.
    Reply call { 200, rpc_result(R"({"structuredContent":{"ok":1}})"), "application/json", "not-this-one" };
    gateway.play_mcp(INIT, "s-1", { { "tools/call", call } });
    auto client = mcp_initialize(context(), gateway.base_url(), "tok");
    ASSERT_TRUE(client) << client.error().message;
    EXPECT_EQ(client->server_version(), "1.4.0");
    // The value under structuredContent is returned without its wrapper. The second, equal call is
    // there to give a further request whose id and headers can be checked.
    ASSERT_EQ(dump_compact(mcp_tools_call(*client, "t", Json::object()).value()), R"({"ok":1})");
    ASSERT_EQ(dump_compact(mcp_tools_call(*client, "t", Json::object()).value()), R"({"ok":1})");
    EXPECT_EQ(client->session_id(), "s-1"); // a tools/call reply never changes it

    auto seen = gateway.seen();
    // One initialize, one initialized notification and two tool calls.
    ASSERT_EQ(seen.size(), 4u);
    for (auto const& s : seen) {
        EXPECT_EQ(s.path, "/mcp/");
        EXPECT_EQ(s.header("authorization"), "Bearer tok");
        EXPECT_EQ(s.header("accept"), "application/json, text/event-stream");
        EXPECT_EQ(s.header("content-type"), "application/json");
    }
    // The first request cannot carry these headers, because both values are learnt from its reply.
    EXPECT_FALSE(seen[0].header("mcp-session-id"));
    EXPECT_FALSE(seen[0].header("mcp-protocol-version"));
    // Starting at 1 includes the notification, which must already carry the session.
    for (size_t i = 1; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].header("mcp-session-id"), "s-1");
        EXPECT_EQ(seen[i].header("mcp-protocol-version"), "2025-03-26");
    }
    // Keys ascend at every level and bodies are indented by two spaces; ids count up from 1.
    EXPECT_EQ(seen[0].body.substr(0, 64),
        "{\n  \"id\": 1,\n  \"jsonrpc\": \"2.0\",\n  \"method\": \"initialize\",\n  \"pa");
    EXPECT_NE(seen[0].body.find("\"capabilities\": {},\n    \"clientInfo\": {\n      \"name\": \"quenfold\""),
        std::string::npos);
    // A notification has no id and uses up no number, so the two tool calls that follow are 2 and
    // 3.
    EXPECT_EQ(seen[1].body,
        "{\n  \"jsonrpc\": \"2.0\",\n  \"method\": \"notifications/initialized\",\n  \"params\": {}\n}");
    EXPECT_EQ(parse_json(seen[2].body)->at("id"), 2);
    EXPECT_EQ(parse_json(seen[3].body)->at("id"), 3);
}

// An empty protocolVersion counts as none given, and neither a missing session id nor a missing
// serverInfo keeps the session from opening.
TEST(McpSession, WithoutProtocolVersionOrSessionLaterRequestsGoWithoutThoseHeaders)
{
    FakeGateway gateway;
    gateway.play_mcp(R"({"protocolVersion":""})", std::nullopt,
        { { "tools/call", Reply { 200, rpc_result(R"({"content":[]})") } } });
    auto client = mcp_initialize(context(), gateway.base_url(), "tok");
    ASSERT_TRUE(client) << client.error().message;
    EXPECT_FALSE(client->server_version());
    ASSERT_TRUE(mcp_tools_call(*client, "t", Json::object()));
    for (auto const& s : gateway.seen()) {
        EXPECT_FALSE(s.header("mcp-session-id"));
        EXPECT_FALSE(s.header("mcp-protocol-version"));
    }
}

TEST(McpReplies, EventStreamsAndJsonBodiesAreRead)
{
    struct Case {
        char const* type;
        char const* body;
        char const* answer; // the message, or the error
    };
    // The content type is matched without regard to case or parameters, and with an empty type the
    // data: line is enough to recognise a stream. Several data lines of one event are joined
    // before parsing, and the last event needs no closing blank line. JSON without a result or an
    // error, such as {}, [1] or a notification, is passed over. Data that is not JSON fails the
    // whole read, even though a good result follows it.
    for (auto const& c : {
             Case { "application/json", "  {\"result\":1}\n", R"({"result":1})" },
             Case { "Text/Event-Stream; charset=utf-8", "data: {\"result\":2}\n\n", R"({"result":2})" },
             Case { "", "\n\r\n\ndata: {\"result\":3}", R"({"result":3})" },
             Case { "text/event-stream",
                 "event: ping\ndata: {}\n\nevent: message\ndata: {\"id\":9,\"result\":4}\n\n",
                 R"({"id":9,"result":4})" },
             Case { "text/event-stream", ": comment\nid: 7\ndata: {\"error\":\ndata:{\"code\":1}}\r\n\r\n",
                 R"({"error":{"code":1}})" },
             Case { "text/event-stream", "data: {\"method\":\"notifications/x\"}\n\n",
                 "tool-runtime MCP SSE stream has no JSON-RPC result" },
             Case { "text/event-stream", "data: \n\ndata: nope\n\ndata: {\"result\":5}\n\n",
                 "tool-runtime MCP SSE JSON decode failed: " },
             Case { "text/event-stream", "data: [1]\n\ndata: {\"result\":6}", R"({"result":6})" },
             Case { "application/json", "", "tool-runtime MCP JSON decode failed: " },
         }) {
        auto message = read_mcp_reply({ c.type, c.body, std::nullopt });
        std::string got = message ? dump_compact(*message) : message.error().message;
        // The comparison covers the length of the expected text, because the decode errors go on
        // with details that the table leaves out.
        std::string want = c.answer;
        EXPECT_EQ(got.substr(0, want.size()), want) << c.body;
    }
}

// Two layers are checked in turn: first the JSON-RPC envelope alone, then the rules for tool
// results, which need an open session.
TEST(McpReplies, JsonRpcErrorsAndToolErrorsBecomeTexts)
{
    struct Case {
        char const* message;
        char const* answer;
    };
    // An error member wins over a result, even when it is null, and without a message it gets the
    // general text. A message that is no object, such as [1], counts as one without a result.
    for (auto const& c : {
             Case { R"({"result":{"a":1}})", R"({"a":1})" },
             Case { R"({"error":{"code":-1}})", "mcp jsonrpc error: JSON-RPC error" },
             Case { R"({"error":{"message":"boom"},"result":1})", "mcp jsonrpc error: boom" },
             Case { R"({"result":1,"error":null})", "mcp jsonrpc error: JSON-RPC error" },
             Case { R"({"id":1})", "mcp response missing result" },
             Case { "[1]", "mcp response missing result" },
         }) {
        auto result = decode_jsonrpc_response(Json::parse(c.message));
        EXPECT_EQ(result ? dump_compact(*result) : result.error().message, c.answer) << c.message;
    }

    FakeGateway gateway;
    std::string result;
    // The handler reads result by reference, so each turn of the loop below changes what the one
    // open session is answered.
    gateway.on([&](FakeGateway::Seen const& seen) {
        auto method = parse_json(seen.body)->value("method", "");
        if (method == "initialize")
            return Reply { 200, rpc_result(INIT, 1) };
        // The notification gets an empty 202. Opening the session must accept that, although the
        // same reply to initialize is an error.
        if (method.starts_with("notifications/"))
            return Reply { 202, "" };
        return Reply { 200, rpc_result(result) };
    });
    auto client = mcp_initialize(context(), gateway.base_url(), "tok").value();
    // A tool has failed when isError is the boolean true; the string "yes" still counts as
    // success. The failure text must itself be a string, so the message 7 falls back to the
    // general one. On success structuredContent comes first, even when null, then the first text
    // that parses as JSON: "no" is skipped and {"k":2} taken. Otherwise the whole result comes
    // back, as with [3].
    for (auto const& c : {
             Case { R"({"isError":true,"content":[{"type":"text","text":"plain words"}]})",
                 "mcp tool error: tool call failed" },
             Case { R"({"isError":true,"structuredContent":{"error":"destructive_blocked"}})",
                 "mcp tool error: destructive_blocked" },
             Case { R"({"isError":true,"content":[{"type":"text","text":"{\"message\":7}"}]})",
                 "mcp tool error: tool call failed" },
             Case { R"({"isError":"yes","content":[{"type":"text","text":"{\"message\":\"m\"}"}]})",
                 R"({"message":"m"})" },
             Case { R"({"content":[{"type":"text","text":"no"},{"type":"text","text":"{\"k\":2}"}]})",
                 R"({"k":2})" },
             Case { R"({"content":[{"type":"text","text":"plain words"}]})",
                 R"({"content":[{"type":"text","text":"plain words"}]})" },
             Case { R"({"structuredContent":{"s":1},"content":[{"type":"text","text":"{\"k\":2}"}]})",
                 R"({"s":1})" },
             Case { R"({"structuredContent":null})", "null" },
             Case { "[3]", "[3]" },
         }) {
        result = c.message;
        auto value = mcp_tools_call(client, "t", Json::object());
        EXPECT_EQ(value ? dump_compact(*value) : value.error().message, c.answer) << c.message;
    }
}

TEST(McpTransport, HttpFailuresStallsAndOversizedRepliesFail)
{
    FakeGateway gateway;
    auto reply_with = [&](Reply reply, std::chrono::milliseconds timeout = MCP_TIMEOUT) {
        // Each call replaces the handler, which holds its own copy of the reply because it is used
        // after this lambda's parameter is gone.
        gateway.on([reply](FakeGateway::Seen const&) { return reply; });
        return opened(gateway.base_url(), timeout);
    };
    EXPECT_EQ(reply_with({ 401, "{}" }), "tool-runtime gateway unauthorized (Bearer token)");
    EXPECT_EQ(reply_with({ 503, "{}" }), "tool-runtime MCP HTTP 503");
    // The status 202 passes, so it is the empty body that fails, as JSON.
    EXPECT_TRUE(reply_with({ 202, "" }).starts_with("tool-runtime MCP JSON decode failed: "));
    // Ten bytes over the limit must fail while the body is read; a body of spaces that got through
    // would give the JSON decode error instead.
    EXPECT_TRUE(reply_with({ 200, std::string(MAX_MCP_REPLY_BYTES + 10, ' ') })
                    .starts_with("tool-runtime MCP read body failed (" + gateway.base_url() + "/mcp/): "));

    // A gateway that never answers is cut off by the request's time limit and the worker goes on.
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(reply_with(Reply::hanging(), std::chrono::milliseconds(300))
                    .starts_with("tool-runtime MCP request failed: "));
    // The bound is far above the 300 ms limit, so a slow machine does not fail the test while a
    // request without a limit still would.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));

    // Port 1 is expected to have no listener, and a refused connection gets the same opening words
    // as a timeout.
    EXPECT_TRUE(opened("http://127.0.0.1:1").starts_with("tool-runtime MCP request failed: "));
}

TEST(McpTransport, TheTokenNeverTravelsInTheClearOrIntoErrorTexts)
{
    FakeGateway gateway;
    gateway.on([](FakeGateway::Seen const&) { return Reply { 200, rpc_result(INIT, 1) }; });
    // The gateway would answer a request properly, so one that slipped through would show up as a
    // higher count.
    auto before = gateway.seen().size();
    // Plain http to a host that is not loopback is refused before anything is sent.
    auto remote = mcp_initialize(context(), "http://gateway.invalid:18778", "s3cret-token");
    ASSERT_FALSE(remote);
    EXPECT_EQ(remote.error().message,
        "tool-runtime MCP request failed: the bearer token is only sent over https or to a loopback host, "
        "not "
        "to http://gateway.invalid:18778/mcp/");
    // A token that is no header value fails every request without naming it.
    auto broken = mcp_initialize(context(), gateway.base_url(), "s3cret\ntoken");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().message,
        "tool-runtime MCP request failed: the bearer token is not a valid header value");
    // The broken token was meant for this very gateway, so an unchanged count shows that the token
    // is checked before anything is sent.
    EXPECT_EQ(gateway.seen().size(), before);
}

TEST(GatewayHealth, TheStatusNamesTheTransportAndAStalledProbeEndsAfterTwoSeconds)
{
    FakeGateway gateway;
    std::string body;
    bool hang = false;
    // body and hang are read by reference at each request, so the test changes the reply without
    // setting a new handler.
    gateway.on([&](FakeGateway::Seen const&) { return Reply { 200, body, "application/json", {}, hang }; });
    struct Case {
        char const* body;
        char const* shown;
    };
    // A status text is shown as the gateway spelled it, while "ok":true gives a plain ok with the
    // transport in brackets. An unexpected status is unreachable, and its detail quotes the body.
    for (auto const& c : {
             Case { R"({"status":"OK","version":"1.2.3"})", "reachable OK v1.2.3" },
             Case { R"({"ok":true,"transport":"streamable-http"})", "reachable ok (streamable-http)" },
             Case { R"({"status":"starting"})",
                 R"(tool-runtime gateway /health unexpected status: {"status":"starting"})" },
         }) {
        body = c.body;
        // The extra slashes must not end up in the path of the probe.
        auto s = gateway_status_from_health(HTTP, gateway.base_url() + "///");
        EXPECT_EQ(
            s.reachable ? "reachable " + s.detail + (s.version ? " v" + *s.version : "") : s.detail, c.shown);
        // A version is reported exactly where the expected text holds " v", so the second and
        // third replies must leave it unset.
        EXPECT_EQ(s.version.has_value(), std::string(c.shown).find(" v") != std::string::npos);
    }
    hang = true;
    auto started = std::chrono::steady_clock::now();
    auto stalled = gateway_status_from_health(HTTP, gateway.base_url());
    EXPECT_FALSE(stalled.reachable);
    EXPECT_TRUE(stalled.detail.starts_with("tool-runtime gateway request failed (")) << stalled.detail;
    // The probe takes no limit from here and must bring its own; the wide margin allows for a slow
    // machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

} // namespace

} // namespace qf::tool_runtime
