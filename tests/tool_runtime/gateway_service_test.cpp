/*
 * Runs the real gateway end to end: the fixture installs and enables the pack and saves an address
 * with a free port, and each test then starts the gateway and waits until it answers. One test
 * drives it through the program's own commands and checks the effects on disk, the other through a
 * separate Node client whose JSON output is examined. The process outlives the command that
 * spawned it, so teardown finds it again through the dependency record.
 */
#include "command_call.h"
#include "common/json_full.h"
#include "common/process.h"
#include "host_fixture.h"
#include "managed_dependency/records.h"
#include "managed_dependency/sidecar.h"
#include "node_server.h"
#include "platform/platform_adapter.h"
#include "tool_runtime/config.h"
#include "tool_runtime/gateway.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace qf::tool_runtime {

namespace {

namespace fs = std::filesystem;

// Our gateway, installed from the build folder as the pack "zolt.tool-runtime" and started through
// tool_runtime_ensure_gateway as its sidecar, by the managed-dependency layer's launcher.
class GatewayService : public test::ToolRuntimeHostTest {
protected:
    void SetUp() override
    {
        ToolRuntimeHostTest::SetUp();

        auto installed = extension_host::install_pack_from_source(
            world.extensions, test::tool_runtime_pack_dir().string());
        ASSERT_TRUE(installed.success) << installed.error.value_or("");
        ASSERT_TRUE(extension_host::set_pack_enabled(world.extensions, "zolt.tool-runtime", true));
        // The port is chosen per test and reaches the gateway only through the saved
        // configuration, so this has to happen before start_gateway().
        port = test::free_loopback_port();
        ToolRuntimeConfig config;
        config.base_url = "http://127.0.0.1:" + std::to_string(port);
        ASSERT_TRUE(write_tool_runtime_config(config_dir(), config));
    }
    void TearDown() override
    {
        // The gateway was started detached, as the program starts it: stop it as the program does.
        auto record = managed_dependency::load_managed_dependency_record(config_dir(), "zolt.tool-runtime");
        // Three things are checked in turn: that the record could be read, that there is one, and
        // that it holds a process id. A test that failed before spawning has nothing to stop.
        if (record && *record && (*record)->spawned_pid)
            managed_dependency::stop_sidecar_process(
                platform::platform_adapter(), config_dir(), "zolt.tool-runtime", *(*record)->spawned_pid);
        // Comes last because stopping the process still needs the record under config_dir().
        ToolRuntimeHostTest::TearDown();
    }

    // Waits until the status command finds the gateway, at most a minute.
    bool wait_until_reachable()
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            // Only the start of the answer is compared, as the detail and version after it do not
            // matter for the wait.
            if (call_text("tool_runtime_gateway_status").starts_with(R"({"reachable":true)"))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // A failed command is recorded as a test failure and gives a null value, because an ASSERT
    // cannot be used in a function that returns something.
    Json call_json(std::string const& command, Json args)
    {
        auto answer = test::call_on(world.table, command, std::move(args));
        EXPECT_TRUE(answer) << command << ": " << (answer ? "" : answer.error().message);
        return answer ? *answer : Json();
    }
    // Flags without a value are left out of the arguments altogether, which differs from sending
    // false: leaving out allow tests what happens when no permission is mentioned.
    std::string capability(char const* tool, char const* id, Json arguments, std::optional<bool> execute,
        std::optional<bool> allow = std::nullopt)
    {
        Json args { { "toolId", tool }, { "capabilityId", id }, { "arguments", std::move(arguments) } };
        if (execute)
            args["execute"] = *execute;
        if (allow)
            args["allowDestructive"] = *allow;
        return call_text("tool_runtime_call_capability", args);
    }
    // The ASSERTs end only this helper, so after a failed start the calling test still runs on and
    // reports further failures. A spawned process with an id does not yet mean that it listens,
    // hence the polling at the end.
    void start_gateway()
    {
        auto ensured = call_json("tool_runtime_ensure_gateway", Json::object());
        ASSERT_EQ(ensured.value("spawned", false), true) << dump_compact(ensured);
        ASSERT_GT(ensured.value("pid", 0u), 0u);
        ASSERT_TRUE(wait_until_reachable());
    }

    int port { 0 };
};

TEST_F(GatewayService, StartedAsTheSidecarItListsToolsAndGuardsDestructiveCapabilities)
{
    start_gateway();
    EXPECT_EQ(call_text("tool_runtime_gateway_status"),
        R"j({"reachable":true,"detail":"ok (streamable-http)","version":"1.0.0"})j");
    // With the gateway already reachable, a second call must attach to it and not spawn another
    // process.
    EXPECT_TRUE(call_text("tool_runtime_ensure_gateway")
                    .ends_with(R"("spawned":false,"reachable":true,"detail":"attached"})"));

    auto tools = call_json("tool_runtime_list_tools", Json::object());
    ASSERT_TRUE(tools.contains("tools")) << dump_compact(tools);
    EXPECT_EQ(tools["tools"][0]["id"], "files");
    EXPECT_EQ(tools["tools"][0]["status"], "ready");
    // Json keeps the order of insertion here, so the comparison fixes the order in which the
    // gateway lists its capabilities as well as their risks.
    auto risks = Json::object();
    auto capabilities = call_json("tool_runtime_list_capabilities", { { "toolId", "files" } });
    for (auto const& c : capabilities["capabilities"])
        risks[c["capabilityId"].get<std::string>()] = c["risk"];
    EXPECT_EQ(dump_compact(risks),
        R"({"stat":"read","list_dir":"read","write_text":"write","make_dir":"write","delete":"destructive"})");

    auto file = root() / "work" / "note.txt";
    fs::create_directories(file.parent_path());
    // A write previews first and only executing writes.
    auto preview = capability("files", "write_text", { { "path", file.string() }, { "text", "one" } }, false);
    EXPECT_NE(preview.find(R"("preview":true)"), std::string::npos) << preview;
    EXPECT_NE(preview.find(R"("risk":"write")"), std::string::npos) << preview;
    EXPECT_FALSE(fs::exists(file));
    auto written = capability("files", "write_text", { { "path", file.string() }, { "text", "one" } }, true);
    EXPECT_NE(written.find(R"("executed":true)"), std::string::npos) << written;
    EXPECT_EQ(test::read_text(file), "one");

    // Replacing a file is reported destructive by its preview and needs the permission.
    Json replace { { "path", file.string() }, { "text", "two" }, { "overwrite", true } };
    EXPECT_NE(
        capability("files", "write_text", replace, false).find(R"("risk":"destructive")"), std::string::npos);
    // The same capability that wrote the new file without permission is now blocked, since
    // overwriting raises its risk from write to destructive. The file must still read "one"
    // afterwards.
    EXPECT_EQ(capability("files", "write_text", replace, true),
        "ERR: mcp tool error: destructive_blocked: Write text file needs confirmation (allowDestructive)");
    EXPECT_EQ(test::read_text(file), "one");
    EXPECT_NE(
        capability("files", "write_text", replace, true, true).find(R"("replaced":true)"), std::string::npos);
    EXPECT_EQ(test::read_text(file), "two");

    // Deleting: blocked without the permission, done with it; what no permission allows is denied.
    EXPECT_EQ(capability("files", "delete", { { "path", file.string() } }, true),
        "ERR: mcp tool error: destructive_blocked: Delete needs confirmation (allowDestructive)");
    EXPECT_TRUE(fs::exists(file));
    // The root folder still contains work/note.txt, so even with allowDestructive the deletion is
    // refused, and under a different code than a missing permission gives.
    EXPECT_EQ(capability("files", "delete", { { "path", root().string() } }, true, true),
        "ERR: mcp tool error: permission_denied: " + root().string()
            + " is not empty; only empty folders are deleted");
    EXPECT_NE(
        capability("files", "delete", { { "path", file.string() } }, true, true).find(R"("deleted":true)"),
        std::string::npos);
    EXPECT_FALSE(fs::exists(file));

    EXPECT_EQ(capability("files", "stat", { { "path", "relative/path" } }, true),
        "ERR: mcp tool error: invalid_arguments: 'path' must be absolute: relative/path");
    EXPECT_EQ(capability("nope", "stat", Json::object(), true),
        "ERR: mcp tool error: invalid_arguments: unknown tool 'nope'");

    // A wrong token is refused by the gateway.
    ::setenv("ZOLT_HTTP_TOKEN", "not-the-token", 1);
    // The variable is set after the gateway was started, so it changes only the token this process
    // sends, not the one the running gateway expects.
    EXPECT_EQ(call_text("tool_runtime_list_tools"), "ERR: tool-runtime gateway unauthorized (Bearer token)");
}

TEST_F(GatewayService, TheOfficialSdkClientTalksToOurGateway)
{
    start_gateway();
    auto token = test::read_text(runtime_dir() / "http-token");
    // The file may end in a newline, which would not belong to the token passed on the command
    // line.
    while (!token.empty() && token.back() == '\n')
        token.pop_back();
    auto probe = root() / "probe.txt";
    // Five characters without a newline, which is the size of 5 that the client's stat calls must
    // report.
    test::write_text(probe, "12345");
    process::SpawnOptions options;
    options.argv = { "node", (test::mcp_reference_dir() / "sdk_client.mjs").string(),
        "http://127.0.0.1:" + std::to_string(port), token, probe.string() };
    options.out = process::Stdio::Pipe;
    options.err = process::Stdio::Pipe;
    process::RunOptions run;
    run.timeout = std::chrono::seconds(120);
    auto out = process::run(options, run);
    // Being able to run the client and its exit status are separate checks; the second prints the
    // client's error output, where the reason is to be found.
    ASSERT_TRUE(out) << out.error().message;
    ASSERT_TRUE(out->status.success()) << out->err;
    auto seen = parse_json(out->out);
    ASSERT_TRUE(seen) << out->out;
    EXPECT_EQ(dump_compact((*seen)["server"]), R"({"name":"zolt-tool-manager","version":"1.0.0"})");
    EXPECT_EQ(dump_compact((*seen)["names"]), R"(["call_capability","list_capabilities","list_tools"])");
    EXPECT_EQ((*seen)["tools"]["tools"].size(), 2u);
    EXPECT_EQ((*seen)["stat"]["result"]["size"], 5);

    // A request over the limit is answered 413 with a reason, not cut off, and the session goes on.
    EXPECT_EQ((*seen)["tooLarge"]["code"], 413) << dump_compact((*seen)["tooLarge"]);
    // The limit is 1024 * 1024 = 1048576 bytes, and the message has to state it.
    EXPECT_NE(
        (*seen)["tooLarge"]["message"].get<std::string>().find("Request body larger than 1048576 bytes"),
        std::string::npos);
    // The same stat as before must still succeed, which shows that the oversized request did not
    // end the session.
    EXPECT_EQ((*seen)["afterTooLarge"]["result"]["size"], 5);
    // A refused token names the scheme to use, and says the token was refused when one was sent.
    EXPECT_EQ(dump_compact((*seen)["wrongToken"]["status"]), "401");
    EXPECT_EQ((*seen)["wrongToken"]["challenge"], R"(Bearer error="invalid_token")");
    EXPECT_EQ(dump_compact((*seen)["wrongToken"]["params"]), R"({"error":"invalid_token"})");
    EXPECT_EQ((*seen)["noToken"]["code"], 401);
    EXPECT_EQ((*seen)["noToken"]["challenge"], "Bearer");
    // The client's whole output must not contain the token. An empty token would fail here too,
    // since an empty string is found at position 0.
    EXPECT_EQ(out->out.find(token), std::string::npos);
}

} // namespace

} // namespace qf::tool_runtime
