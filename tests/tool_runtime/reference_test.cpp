/*
 * Runs the MCP client against a real reference server in Node, to check what a scripted gateway
 * cannot: that an independent implementation accepts its requests. The fixture starts one server
 * per test on a free port and waits for it to listen. The tests then open a session with
 * mcp_initialize and send requests through it, or deliberately around it.
 */
#include "common/json_full.h"
#include "node_server.h"
#include "platform/http_client.h"
#include "tool_runtime/mcp_client.h"

#include <gtest/gtest.h>

namespace qf::tool_runtime {

namespace {

// The reference MCP server of the protocol's maintainers over streamable HTTP; it answers with
// event streams and refuses every request after initialize that lacks its session header.
class ReferenceServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The port goes to the server through its PORT variable, so it has to be known before the
        // start.
        port = test::free_loopback_port();
        ASSERT_NE(port, 0);
        auto entry = test::mcp_reference_dir() / "node_modules" / "@modelcontextprotocol"
            / "server-everything" / "dist" / "index.js";
        server = test::start_program(
            { "node", entry.string(), "streamableHttp" }, { { "PORT", std::to_string(port) } });
        ASSERT_TRUE(server);
        // A fatal failure in SetUp skips the test body, so the tests can rely on a listening
        // server.
        ASSERT_TRUE(test::wait_for_listener(port));
    }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port); }

    int port { 0 };
    std::optional<process::Child> server;
    platform::HostHttpClient const http;
    // Built from http, which must therefore stay declared before it.
    McpContext const mcp { http };
};

TEST_F(ReferenceServer, OurClientOpensASessionListsToolsAndCallsThem)
{
    auto client = mcp_initialize(mcp, base_url(), "unused-token");
    ASSERT_TRUE(client) << client.error().message;
    ASSERT_TRUE(client->session_id());
    EXPECT_FALSE(client->session_id()->empty());
    EXPECT_EQ(client->protocol_version(), MCP_PROTOCOL_VERSION);
    EXPECT_TRUE(client->server_version());

    // send_request returns the whole JSON-RPC message, so the result still has to be taken out of
    // it.
    auto listed = client->send_request("tools/list", Json::object());
    ASSERT_TRUE(listed) << listed.error().message;
    auto tools = decode_jsonrpc_response(*listed);
    ASSERT_TRUE(tools) << tools.error().message;
    std::vector<std::string> names;
    for (auto const& tool : tools->at("tools"))
        names.push_back(tool.at("name").get<std::string>());
    EXPECT_NE(std::find(names.begin(), names.end(), "echo"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "get-structured-content"), names.end());

    // Plain text content is no JSON: the whole result comes back.
    auto echoed = mcp_tools_call(*client, "echo", { { "message", "hi there" } });
    ASSERT_TRUE(echoed) << echoed.error().message;
    EXPECT_EQ(echoed->at("content").at(0).at("text"), "Echo: hi there");

    auto weather = mcp_tools_call(*client, "get-structured-content", { { "location", "Chicago" } });
    ASSERT_TRUE(weather) << weather.error().message;
    EXPECT_TRUE(weather->contains("temperature")) << dump_compact(*weather);
    // Just the structured part is returned; the surrounding result with its content list is gone.
    EXPECT_FALSE(weather->contains("content"));

    // A tool that does not exist is reported, and the session stays usable.
    auto missing = mcp_tools_call(*client, "no-such-tool", Json::object());
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message.starts_with("mcp ")) << missing.error().message;
    EXPECT_TRUE(mcp_tools_call(*client, "echo", { { "message", "again" } }));
}

TEST_F(ReferenceServer, WithoutTheSessionHeaderTheServerRefusesTheRequest)
{
    auto client = mcp_initialize(mcp, base_url(), "unused-token");
    ASSERT_TRUE(client) << client.error().message;
    // This client goes to the same endpoint with the same token but has never run initialize, so
    // it has no session id to send.
    McpHttpClient stranger(mcp, client->endpoint(), "unused-token");
    auto refused = stranger.send_request("tools/list", Json::object());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "tool-runtime MCP HTTP 400");
}

} // namespace

} // namespace qf::tool_runtime
