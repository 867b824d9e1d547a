#pragma once

// Packs with a real sidecar (qf-fake-sidecar), a loopback store for the feed, captured events, and a
// tear-down that leaves no sidecar process running.

#include "common/json_full.h"
#include "extension_host/pack_fs.h"
#include "extension_host/registry.h"
#include "feed_fixture.h"
#include "ipc/command_table.h"
#include "ipc/events.h"
#include "managed_dependency/service.h"
#include "platform/http_client.h"
#include "platform/platform_adapter.h"
#include "settings/settings_store.h"
#include "test_env.h"

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qf::test {

class CapturedEvents : public ipc::EventSink {
public:
    void emit(std::string const& name, Json const& payload) override;
    // Waits (up to the cap) until `count` events of this name and payload have arrived.
    bool wait_for(std::string const& name, Json const& payload, size_t count = 1,
        std::chrono::milliseconds cap = std::chrono::seconds(30));
    size_t count(std::string const& name, Json const& payload);

private:
    std::mutex m_mutex; // Guards m_events.
    std::condition_variable m_arrived;
    std::vector<std::pair<std::string, Json>> m_events;
};

// True while the process runs (a zombie counts as gone).
bool process_alive(std::uint32_t pid);

// A loopback port that nothing listens on at the moment.
int unused_port();

// Holds a loopback port (bound, never listening) for its lifetime: taken, yet nothing answers there.
class PortSquatter {
public:
    explicit PortSquatter(int port);
    ~PortSquatter();
    PortSquatter(PortSquatter const&) = delete;

private:
    int m_fd { -1 };
};

std::filesystem::path fake_sidecar_program();
std::string read_file_bytes(std::filesystem::path const& path);

class DependencyTest : public IsolatedTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The real host's parts and HTTP client, as the commands get them (the tests start and stop real
    // programs), with a registry of this test's packs and short timings: the deferred ensure after 300 ms,
    // the health watch every 100 ms for 3 s.
    platform::HostHttpClient const http;
    extension_host::PackRegistry packs;
    managed_dependency::ServiceClients const clients;
    // The settings store, whose overlay the packs of this test fill.
    settings::Store settings { platform::platform_adapter() };
    managed_dependency::DependencyHost const host { platform::platform_adapter(),
        platform::platform_adapter(), platform::platform_adapter(), http, packs, clients, settings,
        { std::chrono::milliseconds(300), std::chrono::seconds(3), std::chrono::milliseconds(100) } };
    extension_host::ExtensionHost const extensions { .registry = packs,
        .http = http,
        .settings = settings,
        .dependencies = managed_dependency::extension_host_hooks(host) };
    // The managed-dependency commands over `host`.
    ipc::CommandTable table;
    ipc::Answer call(std::string const& name, Json args = Json::object()) const;

    // Installs and enables a pack whose first sidecar is the fake program, started with the port variable
    // QF_PORT; env adds variables (JSON object text). With own_program the program is placed in the pack's
    // sidecar folder; otherwise only the store can provide it.
    void add_pack(std::string const& id, std::string const& env = "{}", bool own_program = false,
        std::string const& extra_sidecars = "", std::string const& config_rows = "[]");
    // The store lists the fake program (plus `suffix` bytes, so versions differ) for this pack.
    void publish_artifact(std::string const& pack_id, std::string const& version,
        std::string const& suffix = "", std::string const& base_url = "");
    void set_feed(std::vector<std::string> allow_hosts = { "127.0.0.1" });
    void reload_packs() const;

    managed_dependency::ManagedDependencyRecord record(std::string const& id) const;
    std::filesystem::path pack_dir(std::string const& id) const
    {
        return config_dir() / "feature-packs" / id;
    }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    void track(std::uint32_t pid) { m_pids.push_back(pid); }

    FeedServer store;
    std::shared_ptr<CapturedEvents> events;
    Json manifest_entries = Json::array();
    std::string artifact_bytes; // the fake program as served
    int m_port { 0 };

private:
    std::vector<std::uint32_t> m_pids;
};

} // namespace qf::test
