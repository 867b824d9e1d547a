#pragma once

// The tool runtime as the program builds it, over a registry of the test's own packs, and a test with its
// own configuration folder, a freshly loaded extension host and a private tool-manager run-time folder
// (ZOLT_RUNTIME_DIR), with ZOLT_HTTP_TOKEN unset.

#include "command_call.h"
#include "extension_host/pack_fs.h"
#include "extension_host/registry.h"
#include "ipc/command_table.h"
#include "ipc/runtime.h"
#include "managed_dependency/host.h"
#include "platform/http_client.h"
#include "platform/platform_adapter.h"
#include "settings/settings_store.h"
#include "test_env.h"
#include "tool_runtime/commands.h"
#include "tool_runtime/config.h"
#include "tool_runtime/gateway.h"

#include <chrono>
#include <cstdlib>

namespace qf::test {

// The real host's parts and HTTP client, the extension host without dependency hooks that keeps the tool
// runtime's configuration across installs, and the tool-runtime commands over them.
struct ToolRuntimeWorld {
    static constexpr char const* CLIENT_VERSION = "9.8.7"; // what the MCP client names in clientInfo
    ToolRuntimeWorld() { use_sidecars({}); }

    // The commands again, launching the gateway through `sidecars` (empty operations: the
    // managed-dependency layer's) and without a kept session.
    void use_sidecars(tool_runtime::SidecarHost sidecars)
    {
        m_sidecars = sidecars;
        table = ipc::CommandTable();
        tool_runtime::register_commands(table, dependencies, CLIENT_VERSION, std::move(sidecars));
    }
    // The commands again without their kept session.
    void forget_session() { use_sidecars(m_sidecars); }

    platform::HostHttpClient const http;
    extension_host::PackRegistry packs;
    managed_dependency::ServiceClients const clients;
    // The settings store, whose overlay the packs of this world fill.
    settings::Store settings { platform::platform_adapter() };
    // The health watch of a started gateway polls quickly, so it has settled before a test ends.
    managed_dependency::DependencyHost const dependencies { platform::platform_adapter(),
        platform::platform_adapter(), platform::platform_adapter(), http, packs, clients, settings,
        { .deferred_ensure_delay = std::chrono::milliseconds(0),
            .watch_deadline = std::chrono::milliseconds(500),
            .watch_interval = std::chrono::milliseconds(20) } };
    extension_host::ExtensionHost const extensions { .registry = packs,
        .http = http,
        .settings = settings,
        .dependencies = {},
        .limits = {},
        .kept_files = tool_runtime::kept_pack_files() };
    ipc::CommandTable table;

    std::string call_text(std::string name, Json args = Json::object()) const
    {
        return answer_text(call_on(table, std::move(name), std::move(args)));
    }

private:
    tool_runtime::SidecarHost m_sidecars;
};

class ToolRuntimeHostTest : public IsolatedTest {
protected:
    void SetUp() override
    {
        IsolatedTest::SetUp();
        extension_host::load_from_disk(world.extensions, config_dir());
        ::setenv("ZOLT_RUNTIME_DIR", runtime_dir().c_str(), 1);
        ::unsetenv("ZOLT_HTTP_TOKEN");
    }
    void TearDown() override
    {
        ipc::Runtime::instance().wait_idle(); // a health watch started by the test has ended
        ::unsetenv("ZOLT_RUNTIME_DIR");
        ::unsetenv("ZOLT_HTTP_TOKEN");
    }
    std::filesystem::path runtime_dir() const { return root() / "rt"; }
    std::string call_text(std::string name, Json args = Json::object()) const
    {
        return world.call_text(std::move(name), std::move(args));
    }

    ToolRuntimeWorld world;
};

} // namespace qf::test
