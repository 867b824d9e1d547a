/*
 * Calls the tool_runtime commands by name and compares their answers, JSON or "ERR: " text, with
 * exact strings. The fixture installs a generated pack, writes the gateway address into the
 * configuration and can put a recorder in place of the sidecar launcher, while scripted gateways
 * answer the HTTP side and remember what they were sent. The first tests cover refusal, attaching
 * and starting; the later ones follow the MCP session from initialize to DELETE, through reuse,
 * failure, a changed token, parallel calls and program exit. Configuration, token file and
 * dependency record live on disk, so a test changes a command's surroundings by rewriting them
 * between calls.
 */
#include "command_call.h"
#include "common/json_full.h"
#include "fake_gateway.h"
#include "host_fixture.h"
#include "kill_round.h"
#include "managed_dependency/records.h"
#include "tool_runtime/config.h"
#include "tool_runtime/gateway.h"
#include "tool_runtime/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace qf::tool_runtime {

namespace {

namespace fs = std::filesystem;
using test::FakeGateway;
using Reply = FakeGateway::Reply;

// The three arguments are pasted in as raw JSON, so callers pass text such as `[]` or
// `["spawnSidecar"]`. The default compat is the JSON literal null, not a string.
std::string pack_manifest(
    std::string const& permissions, std::string const& sidecars, std::string const& compat = "null")
{
    return R"({"id":"zolt.tool-runtime","name":"Tool Runtime","version":"1.0.0","apiVersion":"feature-pack.1",)"
           R"("permissions":)"
        + permissions + R"(,"gatewayCompat":)" + compat + R"(,"contributions":{"sidecars":)" + sidecars
        + "}}";
}

// sidecar("indexer") gives the id "indexer" and the command "run-indexer". With no port_env the
// portEnv member is left out altogether instead of being written as an empty string.
std::string sidecar(std::string const& id, std::string const& port_env = "")
{
    return R"({"id":")" + id + R"(","command":"run-)" + id + R"(","args":["--serve"],"workingDirRel":"bin")"
        + (port_env.empty() ? "" : R"(,"portEnv":")" + port_env + "\"") + "}";
}

// A launcher in place of the managed-dependency layer's: records what it was asked to start.
struct Launched {
    fs::path folder;
    extension_host::SidecarContribution sidecar;
};

class ToolRuntimeCommands : public test::ToolRuntimeHostTest {
protected:
    void SetUp() override
    {
        ToolRuntimeHostTest::SetUp();
        // Opening a session needs this token, so it is there by default; a test that wants it
        // missing or different removes or rewrites the file after set-up.
        test::write_text(runtime_dir() / "http-token", "tok\n");
    }

    void install(std::string const& manifest, bool enable)
    {
        auto folder = root() / "source" / "zolt.tool-runtime";
        // A test may install several times, so the source folder is emptied first and holds
        // nothing but the new manifest.
        fs::remove_all(folder);
        test::write_text(folder / "pack.json", manifest);
        // Installing replaces the pack folder, and with it the gateway configuration inside it.
        auto config = tool_runtime_config_path(config_dir());
        // Saving and restoring the file lets tests call use_gateway before or after install.
        // Without it, an install in a loop would lose the gateway address set before the loop.
        // With no file yet, there is nothing to put back.
        auto kept = fs::exists(config) ? std::optional(test::read_text(config)) : std::nullopt;
        auto installed = extension_host::install_pack_from_source(world.extensions, folder.string());
        // A failing ASSERT here returns from install only; the calling test goes on and fails at
        // its own expectations.
        ASSERT_TRUE(installed.success) << installed.error.value_or("");
        if (kept)
            test::write_text(config, *kept);
        // Passing false makes no call at all: it does not actively disable the pack.
        if (enable) {
            ASSERT_TRUE(extension_host::set_pack_enabled(world.extensions, "zolt.tool-runtime", true));
        }
    }
    // Replaces the whole configuration, so a second call also resets auto_start to false unless it
    // is passed again.
    void use_gateway(std::string const& base_url, bool auto_start = false)
    {
        ToolRuntimeConfig config;
        config.base_url = base_url;
        config.auto_start_sidecar = auto_start;
        ASSERT_TRUE(write_tool_runtime_config(config_dir(), config));
    }
    void record_launches(std::uint32_t pid = 4242)
    {
        // No process is started: the launcher notes the folder and the contribution it was given
        // and reports the chosen pid, which then shows up in the command's answer. The two port
        // hooks stay empty, as the tests that use this recorder run without a managed record.
        world.use_sidecars(
            { .spawn_sidecar = [this, pid](fs::path const&, fs::path const& folder,
                                   extension_host::SidecarContribution const& s) -> Result<std::uint32_t> {
                 launched.push_back({ folder, s });
                 return pid;
             },
                .pick_free_port_url = {},
                .parse_base_url_host_port = {} });
    }
    fs::path pack_folder() const { return config_dir() / "feature-packs" / "zolt.tool-runtime"; }

    std::vector<Launched> launched;
};

// Nothing listens there: connecting is refused at once.
constexpr char const* DOWN = "http://127.0.0.1:1";

TEST_F(ToolRuntimeCommands, ADisabledOrMissingPackRefusesEveryGatewayCommandBeforeAnyRequest)
{
    FakeGateway gateway;
    // The gateway is able to answer, so a refusal below can only come from the pack check and not
    // from a failed connection.
    gateway.play_mcp(R"({"protocolVersion":"2025-03-26"})", "s", {});
    use_gateway(gateway.base_url());
    // The first pass has no pack at all, the second an installed one that was not enabled; both
    // must give the same error.
    for (bool installed : { false, true }) {
        if (installed)
            install(pack_manifest(R"(["spawnSidecar"])", "[" + sidecar("zolt-tool-manager") + "]"), false);
        EXPECT_EQ(call_text("tool_runtime_list_tools"), "ERR: tool_runtime_disabled");
        EXPECT_EQ(call_text("tool_runtime_list_capabilities", { { "toolId", "files" } }),
            "ERR: tool_runtime_disabled");
        EXPECT_EQ(
            call_text("tool_runtime_call_capability", { { "toolId", "files" }, { "capabilityId", "stat" } }),
            "ERR: tool_runtime_disabled");
    }
    // Not even a health request may have gone out.
    EXPECT_TRUE(gateway.seen().empty());
    // The pack is still disabled here, yet the error names the argument: arguments are checked
    // before the pack's state.
    EXPECT_EQ(call_text("tool_runtime_list_capabilities"),
        "ERR: invalid args `toolId` for command `tool_runtime_list_capabilities`: command "
        "tool_runtime_list_capabilities missing required key toolId");
    EXPECT_EQ(call_text("tool_runtime_call_capability",
                  { { "toolId", "t" }, { "capabilityId", "c" }, { "execute", 1 } }),
        "ERR: invalid args `execute` for command `tool_runtime_call_capability`: invalid type: integer `1`, "
        "expected a "
        "boolean");
}

TEST_F(ToolRuntimeCommands, AnAnsweringGatewayIsAttachedWhateverThePackSays)
{
    FakeGateway gateway;
    gateway.on([](FakeGateway::Seen const&) {
        return Reply { 200, R"({"status":"ok","version":"1.0.0"})" };
    });
    use_gateway(gateway.base_url());
    // With neither a pack nor a record there is no known process, hence pid 0.
    EXPECT_EQ(call_text("tool_runtime_ensure_gateway"),
        R"({"pid":0,"spawned":false,"reachable":true,"detail":"attached"})");
    // A disabled pack without permissions does not prevent attaching, since nothing has to be
    // started. The pid now comes from the saved record, 77, although this call spawned nothing.
    install(pack_manifest("[]", "[]"), false);
    managed_dependency::ManagedDependencyRecord record;
    record.id = record.pack_id = "zolt.tool-runtime";
    record.mode = managed_dependency::DependencyMode::Config;
    record.spawned_pid = 77;
    ASSERT_TRUE(managed_dependency::save_managed_dependency_record(config_dir(), record));
    EXPECT_EQ(call_text("tool_runtime_ensure_gateway"),
        R"({"pid":77,"spawned":false,"reachable":true,"detail":"attached"})");
    EXPECT_EQ(
        call_text("tool_runtime_gateway_status"), R"({"reachable":true,"detail":"ok","version":"1.0.0"})");
}

// After a stop the record reads "unhealthy"; a start or an attach must not leave it so once the gateway
// answers, or the checklist keeps calling an answering gateway unreachable.
TEST_F(ToolRuntimeCommands, AStartOrAttachAfterAStopRecordsWhatTheGatewaySaysNow)
{
    namespace md = managed_dependency;
    install(pack_manifest(R"(["spawnSidecar"])", "[" + sidecar("zolt-tool-manager") + "]"), true);
    // The gateway's handler reads `up` and the launcher sets it, possibly on different threads, so
    // both take this lock.
    std::mutex mutex;
    bool up = false; // the gateway answers /health once its (fake) start has happened
    FakeGateway gateway;
    gateway.on([&](FakeGateway::Seen const&) {
        std::scoped_lock lock(mutex);
        // The 503 before the start makes the gateway count as unreachable, which is what leads the
        // command to launch it.
        return up ? Reply { 200, R"({"status":"ok"})" } : Reply { 503, "{}" };
    });
    use_gateway(gateway.base_url());
    world.use_sidecars(
        { .spawn_sidecar = [&](fs::path const&, fs::path const&,
                               extension_host::SidecarContribution const&) -> Result<std::uint32_t> {
             std::scoped_lock lock(mutex);
             up = true;
             return 31u;
         },
            .pick_free_port_url = {},
            .parse_base_url_host_port = {} });
    // Loads the record from disk on every call, so that polling with it sees writes made after the
    // command has answered.
    auto stored
        = [&] { return md::load_managed_dependency_record(config_dir(), "zolt.tool-runtime").value(); };
    // Writes a fresh record without a pid, so a pid from an earlier start is gone after it.
    auto stopped = [&] {
        md::ManagedDependencyRecord record;
        record.id = record.pack_id = "zolt.tool-runtime";
        record.mode = md::DependencyMode::Config;
        record.health = md::DependencyHealth::Unhealthy;
        ASSERT_TRUE(md::save_managed_dependency_record(config_dir(), record));
    };

    stopped();
    EXPECT_EQ(call_text("tool_runtime_ensure_gateway"),
        R"({"pid":31,"spawned":true,"reachable":false,"detail":"spawned"})");
    // The command answers before the gateway is known to be up, so at this point the record only
    // must have lost its old "unhealthy". The wait that follows allows for the healthy state being
    // written later, with no further command to trigger it.
    EXPECT_NE(stored()->health, md::DependencyHealth::Unhealthy);
    EXPECT_TRUE(test::wait_until([&] { return stored()->health == md::DependencyHealth::Healthy; }));
    EXPECT_EQ(stored()->spawned_pid, 31u);

    // Stopped again while the gateway still answers (someone else runs it): the start only attaches.
    stopped();
    // The pid is 0 and not 31, because stopped() has overwritten the record that held 31.
    EXPECT_EQ(call_text("tool_runtime_ensure_gateway"),
        R"({"pid":0,"spawned":false,"reachable":true,"detail":"attached"})");
    EXPECT_EQ(stored()->health, md::DependencyHealth::Healthy);
}

TEST_F(ToolRuntimeCommands, StartingNeedsAnEnabledPackWithTheSpawnPermission)
{
    record_launches();
    use_gateway(DOWN);
    // No pack and no auto start: nothing permits a launch.
    EXPECT_EQ(call_text("tool_runtime_ensure_gateway"), "ERR: tool_runtime_disabled");
    use_gateway(DOWN, true);
    // Auto start does not get round a pack that is installed but disabled, though this one has the
    // permission and a sidecar.
    install(pack_manifest(R"(["spawnSidecar"])", "[" + sidecar("zolt-tool-manager") + "]"), false);
    EXPECT_EQ(call_text("tool_runtime_ensure_gateway"), "ERR: tool_runtime_disabled");
    // Now the pack is enabled and lacks the permission, so the error changes. Auto start is still
    // on, because install keeps the configuration, and does not help here either.
    install(pack_manifest("[]", "[]"), true);
    EXPECT_EQ(call_text("tool_runtime_ensure_gateway"), "ERR: missing permission: spawnSidecar");
    EXPECT_TRUE(launched.empty());
    // Only the first 68 characters are compared, which end in "(Fa"; the closing parenthesis in
    // the source belongs to the raw string literal. The remainder of the message is left open.
    EXPECT_EQ(call_text("tool_runtime_gateway_status").substr(0, 68),
        R"({"reachable":false,"detail":"tool-runtime gateway request failed (Fa)");
}

TEST_F(ToolRuntimeCommands, TheToolManagerSidecarOfThePackIsStartedAndItsPidRecorded)
{
    record_launches();
    use_gateway(DOWN);
    struct Case {
        std::string sidecars;
        char const* started;
    };
    for (auto const& c :
        {
            // The tool manager is chosen by its id although it comes second in the list; when no
            // sidecar has that id, as in the next case, the one that is there is started.
            Case { "[" + sidecar("indexer") + "," + sidecar("zolt-tool-manager") + "]", "zolt-tool-manager" },
            Case { "[" + sidecar("indexer") + "]", "indexer" },
        }) {
        // Cleared for each case, so that the size check below counts this case's launch alone.
        launched.clear();
        install(pack_manifest(R"(["spawnSidecar"])", c.sidecars), true);
        // Nothing ever listens at the configured address, so the second case launches again
        // instead of attaching to the first.
        EXPECT_EQ(call_text("tool_runtime_ensure_gateway"),
            R"({"pid":4242,"spawned":true,"reachable":false,"detail":"spawned"})");
        ASSERT_EQ(launched.size(), 1u);
        EXPECT_EQ(launched[0].sidecar.id, c.started);
        EXPECT_EQ(launched[0].folder, pack_folder());
        EXPECT_TRUE(launched[0].sidecar.env.empty()); // in config mode the gateway finds its address itself
    }
    // The test saved no record itself: starting the sidecar created this one, in config mode and
    // with the launcher's pid.
    auto record
        = managed_dependency::load_managed_dependency_record(config_dir(), "zolt.tool-runtime").value();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->mode, managed_dependency::DependencyMode::Config);
    EXPECT_EQ(record->spawned_pid, 4242u);
}

TEST_F(ToolRuntimeCommands, WithoutThePackAutoStartRunsTheBuiltInLaunch)
{
    // Auto start is what makes the difference here: with the same missing pack and without it, the
    // command answers tool_runtime_disabled.
    use_gateway(DOWN, true);
    record_launches(9);
    EXPECT_EQ(call_text("tool_runtime_ensure_gateway"),
        R"({"pid":9,"spawned":true,"reachable":false,"detail":"spawned"})");
    ASSERT_EQ(launched.size(), 1u);
    // The built-in launch uses the folder the pack would occupy, though nothing has been installed
    // there.
    EXPECT_EQ(launched[0].folder, pack_folder());
    EXPECT_EQ(launched[0].sidecar.command, "python3");
    EXPECT_EQ(launched[0].sidecar.args, (std::vector<std::string> { "-m", "zolt_tool_manager_placeholder" }));
    EXPECT_EQ(launched[0].sidecar.working_dir_rel, "sidecar");
}

TEST_F(ToolRuntimeCommands, AManagedGatewayMovesToAFreePortPassedInItsPortVariable)
{
    // The variable's name comes from the sidecar's portEnv; the value is filled in at launch.
    install(pack_manifest(R"(["spawnSidecar"])", "[" + sidecar("zolt-tool-manager", "ZOLT_HTTP_PORT") + "]"),
        true);
    managed_dependency::ManagedDependencyRecord record;
    record.id = record.pack_id = "zolt.tool-runtime";
    record.mode = managed_dependency::DependencyMode::Managed;
    // In managed mode the address is taken from the record, which is why this test writes no
    // gateway configuration.
    record.base_url = "http://127.0.0.1:1";
    ASSERT_TRUE(managed_dependency::save_managed_dependency_record(config_dir(), record));
    world.use_sidecars(
        { .spawn_sidecar = [this](fs::path const&, fs::path const& folder,
                               extension_host::SidecarContribution const& s) -> Result<std::uint32_t> {
             launched.push_back({ folder, s });
             return 5u;
         },
            .pick_free_port_url = [](std::string const&) { return std::string("http://127.0.0.1:2"); },
            .parse_base_url_host_port
            = [](std::string const& url) -> std::optional<std::pair<std::string, std::uint16_t>> {
                return std::pair<std::string, std::uint16_t>("http://127.0.0.1", url.ends_with(":2") ? 2 : 1);
            } });
    EXPECT_EQ(call_text("tool_runtime_ensure_gateway"),
        R"({"pid":5,"spawned":true,"reachable":false,"detail":"spawned"})");
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].sidecar.env, (std::map<std::string, std::string> { { "ZOLT_HTTP_PORT", "2" } }));
    auto saved
        = managed_dependency::load_managed_dependency_record(config_dir(), "zolt.tool-runtime").value();
    EXPECT_EQ(saved->base_url, "http://127.0.0.1:2");
    EXPECT_EQ(saved->spawned_pid, 5u);
}

// A gateway that answers every tools/call with the arguments it received.
void play_echo(FakeGateway& gateway, std::string health = R"({"status":"ok"})",
    std::string init = R"({"protocolVersion":"2025-03-26","serverInfo":{"version":"1.0.0"}})")
{
    // Captures by copy, because the handler outlives this function and its two string parameters.
    gateway.on([=](FakeGateway::Seen const& seen) -> Reply {
        if (seen.path == "/health")
            return Reply { 200, health };
        auto message = parse_json(seen.body).value();
        auto method = message.value("method", "");
        // "sess" is the session id the gateway hands out; later requests have to carry it in their
        // mcp-session-id header.
        if (method == "initialize")
            return Reply { 200, test::rpc_result(init, 1), "application/json", "sess" };
        if (method.starts_with("notifications/"))
            return Reply { 202, "" };
        // The commands return the content of structuredContent as their answer, so echoing the
        // arguments there lets a test read from the answer what was sent.
        Json result { { "structuredContent",
            { { "arguments", message["params"]["arguments"] }, { "name", message["params"]["name"] } } } };
        return Reply { 200, test::rpc_result(dump_compact(result)) };
    });
}

TEST_F(ToolRuntimeCommands, GatewayToolsReceiveExactlyTheArgumentsGiven)
{
    install(pack_manifest(R"(["spawnSidecar"])", "[]"), true);
    FakeGateway gateway;
    play_echo(gateway);
    use_gateway(gateway.base_url());
    struct Case {
        char const* command;
        Json args;
        char const* sent;
    };
    // An option that is not given is not sent either. A blank kind counts as not given and " text
    // " is trimmed, whereas toolId goes through untouched, spaces included. Null arguments become
    // an empty object, while an array such as [1,2] is passed on as it is. toolId and capabilityId
    // change to snake case on the way, but allowDestructive keeps its spelling. Object keys come
    // out sorted, which is why z and a change places in the last case.
    for (auto const& c :
        {
            Case { "tool_runtime_list_tools", Json::object(), R"({"arguments":{},"name":"list_tools"})" },
            Case {
                "tool_runtime_list_tools", { { "kind", "  " } }, R"({"arguments":{},"name":"list_tools"})" },
            Case { "tool_runtime_list_tools", { { "kind", " text " } },
                R"({"arguments":{"kind":"text"},"name":"list_tools"})" },
            Case { "tool_runtime_list_capabilities", { { "toolId", " t " } },
                R"({"arguments":{"tool_id":" t "},"name":"list_capabilities"})" },
            Case { "tool_runtime_list_capabilities", { { "toolId", "t" }, { "refresh", false } },
                R"({"arguments":{"refresh":false,"tool_id":"t"},"name":"list_capabilities"})" },
            Case { "tool_runtime_call_capability",
                { { "toolId", "t" }, { "capabilityId", "c" }, { "arguments", nullptr } },
                R"({"arguments":{"arguments":{},"capability_id":"c","tool_id":"t"},"name":"call_capability"})" },
            Case { "tool_runtime_call_capability",
                { { "toolId", "t" }, { "capabilityId", "c" }, { "arguments", { 1, 2 } }, { "execute", false },
                    { "allowDestructive", true } },
                R"({"arguments":{"allowDestructive":true,"arguments":[1,2],"capability_id":"c","execute":false,"tool_id":"t"},"name":"call_capability"})" },
            Case { "tool_runtime_call_capability",
                { { "toolId", "t" }, { "capabilityId", "c" }, { "arguments", { { "z", 1 }, { "a", 2 } } } },
                R"({"arguments":{"arguments":{"a":2,"z":1},"capability_id":"c","tool_id":"t"},"name":"call_capability"})" },
        }) {
        EXPECT_EQ(call_text(c.command, c.args), c.sent) << dump_compact(c.args);
        // The tools/call is the last request of a command, so the newest one seen is the one to
        // look at.
        auto sent = gateway.seen().back();
        EXPECT_EQ(sent.header("mcp-session-id"), "sess");
    }
    // The session was opened in the name of the version the commands were registered with.
    std::vector<std::string> versions;
    // Requests whose body is not JSON, such as health checks, are passed over. The list must hold
    // a single version: all the cases above shared one session, so there was one initialize.
    for (auto const& seen : gateway.seen()) {
        auto message = parse_json(seen.body);
        if (message && message->value("method", "") == "initialize")
            versions.push_back((*message)["params"]["clientInfo"]["version"].get<std::string>());
    }
    EXPECT_EQ(versions, std::vector<std::string> { test::ToolRuntimeWorld::CLIENT_VERSION });
}

TEST_F(ToolRuntimeCommands, TheHealthVersionIsCheckedBeforeTheInitializeVersion)
{
    // The range applies to whichever version the gateway reports first, as the cases below show.
    install(
        pack_manifest(R"(["spawnSidecar"])", "[]", R"({"minVersion":"1.0.0","maxVersion":"2.0.0"})"), true);
    struct Case {
        std::string health;
        std::string init;
        char const* answer;
    };
    auto init = [](char const* v) {
        return std::string(R"({"protocolVersion":"2025-03-26","serverInfo":{"version":")") + v + "\"}}";
    };
    // In order: a health version out of range refuses even though the initialize version fits;
    // without a health version the initialize version decides; a blank health version refuses
    // nothing and also keeps 2.5.0 from being checked; with no version anywhere the call goes
    // through; and a fitting health version, 1.5.0, settles the matter, so 9.0.0 is not looked at.
    for (auto const& c : {
             Case { R"({"status":"ok","version":"3.0.0"})", init("1.0.0"),
                 "ERR: gatewayCompat mismatch: version 3.0.0 not in [1.0.0, 2.0.0]" },
             Case { R"({"status":"ok"})", init("2.5.0"),
                 "ERR: gatewayCompat mismatch: version 2.5.0 not in [1.0.0, 2.0.0]" },
             Case { R"({"status":"ok","version":" "})", init("2.5.0"),
                 R"({"arguments":{},"name":"list_tools"})" },
             Case { R"({"status":"ok"})", R"({"protocolVersion":"2025-03-26"})",
                 R"({"arguments":{},"name":"list_tools"})" },
             Case { R"({"status":"ok","version":"1.5.0"})", init("9.0.0"),
                 R"({"arguments":{},"name":"list_tools"})" },
         }) {
        FakeGateway gateway;
        play_echo(gateway, c.health, c.init);
        use_gateway(gateway.base_url());
        EXPECT_EQ(call_text("tool_runtime_list_tools"), c.answer) << c.health << " " << c.init;
    }
}

TEST_F(ToolRuntimeCommands, NoTokenNoSession)
{
    install(pack_manifest(R"(["spawnSidecar"])", "[]"), true);
    FakeGateway gateway;
    play_echo(gateway);
    use_gateway(gateway.base_url());
    // Set-up wrote the token, so it has to be removed after that for the read to fail.
    fs::remove(runtime_dir() / "http-token");
    EXPECT_EQ(call_text("tool_runtime_list_tools"),
        "ERR: Failed to read HTTP token (" + (runtime_dir() / "http-token").string()
            + "): No such file or directory (os error 2)");
    // An initialize here would mean that a session was attempted without a token.
    for (auto const& seen : gateway.seen())
        EXPECT_EQ(seen.path, "/health");
}

TEST_F(ToolRuntimeCommands, TheSessionIsKeptUntilItEndsFailsOrItsTokenChanges)
{
    // The world may still keep a session from earlier calls; the numbering from s1 below needs a
    // start without one.
    world.forget_session();
    install(pack_manifest(R"(["spawnSidecar"])", "[]"), true);
    FakeGateway gateway;
    std::mutex mutex;
    int sessions = 0; // guarded by mutex, as the two below
    std::string live; // the session the gateway still knows
    bool fail_next = false;
    // This gateway knows one session at a time: each initialize replaces `live`, and any later
    // request with another id gets 404, the sign that its session has ended.
    gateway.on([&](FakeGateway::Seen const& seen) -> Reply {
        std::scoped_lock lock(mutex);
        if (seen.path == "/health")
            return Reply { 200, R"({"status":"ok"})" };
        if (seen.method == "DELETE") {
            if (seen.header("mcp-session-id") != live)
                return Reply { 404, "" };
            live.clear();
            return Reply { 200, "" };
        }
        auto message = parse_json(seen.body).value();
        auto method = message.value("method", "");
        if (method == "initialize") {
            live = "s" + std::to_string(++sessions);
            return Reply { 200, test::rpc_result(R"({"protocolVersion":"2025-03-26"})", 1),
                "application/json", live };
        }
        if (seen.header("mcp-session-id") != live)
            return Reply { 404, "" };
        if (method.starts_with("notifications/"))
            return Reply { 202, "" };
        // Reads and clears the flag in one step, so just one tools/call fails. Being placed after
        // the notification check, it cannot hit a notification instead.
        if (std::exchange(fail_next, false))
            return Reply { 500, "" };
        Json result { { "structuredContent", { { "session", live } } } };
        return Reply { 200, test::rpc_result(dump_compact(result), message["id"].get<int>()) };
    });
    use_gateway(gateway.base_url());
    // Turns the requests from index `from` on into one line, for example "tools/call DELETE:s2",
    // so that a step can compare kind and order in a single check.
    auto methods_since = [&](std::size_t from) {
        std::string out;
        auto seen = gateway.seen();
        for (std::size_t i = from; i < seen.size(); ++i) {
            out += out.empty() ? "" : " ";
            if (seen[i].path == "/health")
                out += "health";
            else if (seen[i].method == "DELETE")
                out += "DELETE:" + seen[i].header("mcp-session-id").value_or("");
            else
                out += parse_json(seen[i].body)->value("method", "");
        }
        return out;
    };
    // The full price of a new session: two health requests, the handshake, then the call. A call
    // in a kept session costs "tools/call" alone.
    auto const opened = "health health initialize notifications/initialized tools/call";
    struct Step {
        std::function<void()> before;
        char const* answer;
        std::string requests;
    };
    // The steps form a chain and cannot be reordered: each starts with the session the one before
    // left behind, and the number in the answer counts the initializes so far.
    Step const steps[] = {
        { [] {}, R"({"session":"s1"})", opened },
        { [] {}, R"({"session":"s1"})", "tools/call" },
        // The gateway ends the session: the call it refused is made again in a new one.
        { [&] {
             std::scoped_lock lock(mutex);
             live.clear();
         },
            R"({"session":"s2"})", std::string("tools/call ") + opened },
        { [] {}, R"({"session":"s2"})", "tools/call" },
        // A failed call ends the kept session, also on the gateway; the next call opens another.
        { [&] {
             std::scoped_lock lock(mutex);
             fail_next = true;
         },
            "ERR: tool-runtime MCP HTTP 500", "tools/call DELETE:s2" },
        { [] {}, R"({"session":"s3"})", opened },
        // Another token: another session, and the one it replaces is ended.
        { [&] { test::write_text(runtime_dir() / "http-token", "tok2\n"); }, R"({"session":"s4"})",
            std::string("DELETE:s3 ") + opened },
        { [] {}, R"({"session":"s4"})", "tools/call" },
    };
    for (auto const& step : steps) {
        step.before();
        // Taken after `before` has run and just ahead of the command, so the comparison covers
        // this step's requests only.
        auto from = gateway.seen().size();
        EXPECT_EQ(call_text("tool_runtime_list_tools"), step.answer);
        EXPECT_EQ(methods_since(from), step.requests);
    }
    // The file holds "tok2" and a line break; the header must carry the token without it.
    EXPECT_EQ(gateway.seen().back().header("authorization"), "Bearer tok2");
    // A disabled pack refuses at once, kept session or not.
    ASSERT_TRUE(extension_host::set_pack_enabled(world.extensions, "zolt.tool-runtime", false));
    // The count must stay the same, so the refusal sends neither a health request nor a DELETE.
    auto from = gateway.seen().size();
    EXPECT_EQ(call_text("tool_runtime_list_tools"), "ERR: tool_runtime_disabled");
    EXPECT_EQ(gateway.seen().size(), from);
    // The kept session belongs to this test's gateway, so it is dropped before that gateway goes
    // away.
    world.forget_session();
}

// Plays a gateway that counts the sessions opened (initialize) and ended (DELETE), and holds every
// tools/call until `together` of them are in flight, so the calls of a test surely run at the same time.
struct CountingGateway {
    explicit CountingGateway(int together_)
        : together(together_)
    {
        // The handler is installed in the constructor's body, when the mutex and counters declared
        // after the gateway already exist. It holds `this`, so the object has to stay where it is.
        gateway.on([this](FakeGateway::Seen const& seen) -> Reply {
            if (seen.path == "/health")
                return Reply { 200, R"({"status":"ok"})" };
            // Health requests are answered above without the lock. Everything else takes it, but
            // the waits below release it while they block, so other requests can still come in.
            std::unique_lock lock(mutex);
            auto session = seen.header("mcp-session-id").value_or("");
            if (seen.method == "DELETE") {
                closed.push_back(session);
                // Adds the number of calls in flight when the DELETE arrives: ending a session
                // under three running calls would add 3. A total of 0 therefore proves that no
                // session was ended too early.
                closed_while_calls_ran += running;
                // erase returns how many ids it removed, so ending the same session twice gives
                // 404 the second time.
                return Reply { live.erase(session) ? 200 : 404, "" };
            }
            auto message = parse_json(seen.body).value();
            auto method = message.value("method", "");
            if (method == "initialize") {
                // `opened` only grows, so ids are s1, s2, s3 and are not used again after a
                // session has ended.
                auto id = "s" + std::to_string(opened.size() + 1);
                opened.push_back(id);
                live.insert(id);
                return Reply { 200, test::rpc_result(R"({"protocolVersion":"2025-03-26"})", 1),
                    "application/json", id };
            }
            if (!live.contains(session))
                return Reply { 404, "" };
            if (method.starts_with("notifications/"))
                return Reply { 202, "" };
            ++running;
            // The call's place in the round, 1 for the first to arrive. It is kept in a local
            // because `calls` goes on rising during the wait.
            auto arrived = ++calls;
            changed.notify_all();
            // The last call to arrive wakes the others. If too few come, the time limit lets the
            // test fail on its expectations instead of hanging.
            changed.wait_for(lock, std::chrono::seconds(60), [&] { return calls >= together; });
            // The first of a round fails at once when asked to; the others wait for the test's word.
            bool fail = fail_first && arrived == 1;
            if (fail_first && !fail)
                changed.wait_for(lock, std::chrono::seconds(60), [&] { return released; });
            --running;
            // A set, so two calls with the same id would leave fewer entries than there were
            // calls.
            ids.insert(message["id"].get<int>());
            if (fail)
                return Reply { 500, "" };
            Json result { { "structuredContent", { { "session", session } } } };
            return Reply { 200, test::rpc_result(dump_compact(result), message["id"].get<int>()) };
        });
    }
    // Must be called between rounds, with no tools/call in flight. Without the reset, `calls`
    // would still be at its old total and the next calls would pass without waiting for one
    // another. `ids` is not cleared here.
    void next_round(bool fail)
    {
        std::scoped_lock lock(mutex);
        calls = 0;
        fail_first = fail;
        released = false;
    }
    void release()
    {
        {
            // The flag is changed under the lock, so a handler cannot check it, miss the change
            // and then sleep through the notification.
            std::scoped_lock lock(mutex);
            released = true;
        }
        changed.notify_all();
    }

    int const together;
    FakeGateway gateway;
    std::mutex mutex;
    std::condition_variable changed;
    // Guarded by mutex, as everything below.
    std::vector<std::string> opened;
    std::vector<std::string> closed;
    std::set<std::string> live;
    std::set<int> ids; // the JSON-RPC ids of the tools/call requests of a round
    // Tools/call requests that have arrived since the last next_round.
    int calls { 0 };
    // Tools/call requests that have arrived and are not yet about to be answered.
    int running { 0 };
    int closed_while_calls_ran { 0 };
    bool fail_first { false };
    bool released { false };
};

TEST_F(ToolRuntimeCommands, CallsAtTheSameTimeShareOneSessionAndEveryOneGivenUpIsEnded)
{
    world.forget_session();
    install(pack_manifest(R"(["spawnSidecar"])", "[]"), true);
    constexpr int CALLS = 4; // the palette asks for the capabilities of four tools at once
    // The gateway holds each call until all four are there, so a client that sent them one after
    // another would be stuck until the time limit.
    CountingGateway counting(CALLS);
    use_gateway(counting.gateway.base_url());
    // Starts the calls, lets `meanwhile` act while they are under way, then collects the answers.
    // launch::async matters: deferred tasks would run one by one inside get() and never meet at
    // the gateway.
    auto round = [&](std::function<void(std::vector<std::future<std::string>>&)> const& meanwhile = {}) {
        std::vector<std::future<std::string>> answers;
        for (int i = 0; i < CALLS; ++i)
            answers.push_back(
                std::async(std::launch::async, [&] { return call_text("tool_runtime_list_tools"); }));
        if (meanwhile)
            meanwhile(answers);
        std::vector<std::string> out;
        for (auto& answer : answers)
            out.push_back(answer.get());
        // The order in which the calls finish is not fixed. Sorting makes the answers comparable,
        // and puts a text starting with "ERR" ahead of those starting with a brace.
        std::sort(out.begin(), out.end());
        return out;
    };
    auto const in_session
        = [](char const* session) { return std::string(R"({"session":")") + session + "\"}"; };

    // One initialize for all four, no two requests with one id, nothing ended: the session is kept.
    EXPECT_EQ(round(), std::vector<std::string>(CALLS, in_session("s1")));
    {
        std::scoped_lock lock(counting.mutex);
        EXPECT_EQ(counting.opened, std::vector<std::string> { "s1" });
        EXPECT_EQ(counting.ids.size(), std::size_t(CALLS));
        EXPECT_TRUE(counting.closed.empty());
        // next_round leaves the ids alone, so they are emptied by hand.
        counting.ids.clear();
    }
    // The kept session serves the next four as well.
    counting.next_round(false);
    EXPECT_EQ(round(), std::vector<std::string>(CALLS, in_session("s1")));

    // One call fails while three others still run in the session: it is ended on the gateway, but only
    // once the last of them has finished.
    counting.next_round(true);
    auto answers = round([&](std::vector<std::future<std::string>>& running) {
        // A wait of zero seconds only asks whether a future is ready, without blocking.
        auto any_answered = [&] {
            return std::any_of(running.begin(), running.end(),
                [](auto& f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        };
        // Longer than the gateway's own limit of 60 seconds, so the loop does not give up before
        // the gateway does.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!any_answered() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(any_answered());
        {
            // The failed call has its answer by now, while the other three still use s1; a DELETE
            // at this point would be too early.
            std::scoped_lock lock(counting.mutex);
            EXPECT_TRUE(counting.closed.empty());
        }
        // Without this the three held calls would finish only when the gateway's time limit runs
        // out.
        counting.release();
    });
    // Three calls still get their s1 answer and one gets the error, which the sort has put first.
    std::vector<std::string> expected(CALLS - 1, in_session("s1"));
    expected.insert(expected.begin(), "ERR: tool-runtime MCP HTTP 500");
    EXPECT_EQ(answers, expected);
    {
        std::scoped_lock lock(counting.mutex);
        // A single entry: the session is ended once, not by each call that used it.
        EXPECT_EQ(counting.closed, std::vector<std::string> { "s1" });
        EXPECT_EQ(counting.closed_while_calls_ran, 0);
    }

    // The next calls share a new session; another token gives up that one too.
    counting.next_round(false);
    EXPECT_EQ(round(), std::vector<std::string>(CALLS, in_session("s2")));
    test::write_text(runtime_dir() / "http-token", "tok2\n");
    counting.next_round(false);
    EXPECT_EQ(round(), std::vector<std::string>(CALLS, in_session("s3")));
    std::scoped_lock lock(counting.mutex);
    EXPECT_EQ(counting.opened, (std::vector<std::string> { "s1", "s2", "s3" }));
    // s2 was given up for the new token and is ended. s3 is the session now kept, so it must still
    // be alive.
    EXPECT_EQ(counting.closed, (std::vector<std::string> { "s1", "s2" }));
    EXPECT_EQ(counting.live, std::set<std::string> { "s3" });
}

// A program's normal exit ends the session it kept on the gateway: each run of qfd-ipc leaves none behind
// for the gateway's idle sweep.
TEST_F(ToolRuntimeCommands, ARunEndsItsKeptSessionWhenItExits)
{
    install(pack_manifest(R"(["spawnSidecar"])", "[]"), true);
    // With a limit of 1 a call is never held, so each run can finish alone.
    CountingGateway counting(1);
    use_gateway(counting.gateway.base_url());
    for (char const* session : { "s1", "s2" }) {
        // The second run gets s2: it opens a session of its own, as the first run's has already
        // been ended.
        auto answer = test::run_headless("tool_runtime_list_tools");
        ASSERT_TRUE(answer) << answer.error().message;
        EXPECT_EQ(*answer, (Json { { "session", session } }));
    }
    std::scoped_lock lock(counting.mutex);
    EXPECT_EQ(counting.opened, (std::vector<std::string> { "s1", "s2" }));
    EXPECT_EQ(counting.closed, (std::vector<std::string> { "s1", "s2" }));
    EXPECT_TRUE(counting.live.empty());
}

// Ending the kept session at exit: an idle one at once; one still used by a call when its call has finished;
// none at all is nothing to do, and a gateway that is gone delays the exit by the short limit at most.
TEST_F(ToolRuntimeCommands, TheKeptSessionIsEndedAtExitOnceNoCallUsesIt)
{
    install(pack_manifest(R"(["spawnSidecar"])", "[]"), true);
    CountingGateway counting(1);
    use_gateway(counting.gateway.base_url());
    // A session holder and command table of the test's own, apart from those of the world, so that
    // the test can end the session itself and see the effect.
    auto sessions = make_kept_session();
    ipc::CommandTable table;
    register_commands(table, world.dependencies, test::ToolRuntimeWorld::CLIENT_VERSION, {}, sessions);
    auto list_tools
        = [&] { return test::answer_text(test::call_on(table, "tool_runtime_list_tools", Json::object())); };
    // Nothing has been opened yet. This call must leave the holder usable, as the next command
    // still opens s1.
    end_kept_session(*sessions);
    EXPECT_EQ(list_tools(), R"({"session":"s1"})");
    // The session is idle, so its DELETE must have reached the gateway by the time this returns;
    // the check below does not wait.
    end_kept_session(*sessions);
    {
        std::scoped_lock lock(counting.mutex);
        EXPECT_EQ(counting.closed, std::vector<std::string> { "s1" });
        EXPECT_TRUE(counting.live.empty());
    }
    // The exit comes while a call still runs in the session: that call ends it when it has finished. (This
    // gateway holds each call until a second one has come.)
    CountingGateway holding(2);
    use_gateway(holding.gateway.base_url());
    // `held` is declared after `holding` and so destroyed first. The destructor of a std::async
    // future waits for its task, so the gateway outlives the call even if the assertion below ends
    // the test early.
    auto held = std::async(std::launch::async, list_tools);
    // Makes sure the call has reached the gateway. Ending the session sooner could find none open
    // yet, and the test would show nothing.
    ASSERT_TRUE(test::wait_until([&] {
        std::scoped_lock lock(holding.mutex);
        return holding.calls == 1;
    }));
    end_kept_session(*sessions);
    {
        std::scoped_lock lock(holding.mutex);
        EXPECT_TRUE(holding.closed.empty());
    }
    // The next call opens a session of its own and lets the held one go.
    EXPECT_EQ(list_tools(), R"({"session":"s2"})");
    EXPECT_EQ(held.get(), R"({"session":"s1"})");
    // s2 is idle by now and is ended here, whereas s1 was ended by its own call before held.get()
    // returned. That gives the order s1, s2 in `closed`.
    end_kept_session(*sessions);
    std::scoped_lock lock(holding.mutex);
    EXPECT_EQ(holding.opened, (std::vector<std::string> { "s1", "s2" }));
    EXPECT_EQ(holding.closed, (std::vector<std::string> { "s1", "s2" }));
    EXPECT_TRUE(holding.live.empty());
}

} // namespace

} // namespace qf::tool_runtime
