/*
 * Sets up packs, a feed and event capture around the managed-dependency commands, which start real
 * sidecar programs. A test usually adds a pack, publishes an artifact for it, saves the feed and
 * then drives the commands through call(). The manifest entries, the program's bytes and the port
 * chosen in SetUp tie these helpers together: the entries carry the hash of the bytes served and a
 * base URL on that port. Events come in through a shared sink that tests can wait on, and
 * tear-down checks the process ids gathered on the way.
 */
#include "dependency_fixture.h"

#include "command_call.h"
#include "extension_host/pack_fs.h"
#include "extension_host/registry.h"
#include "ipc/runtime.h"
#include "managed_dependency/commands.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace qf::test {

namespace fs = std::filesystem;
namespace md = managed_dependency;

void CapturedEvents::emit(std::string const& name, Json const& payload)
{
    {
        std::scoped_lock lock(m_mutex);
        m_events.emplace_back(name, payload);
    }
    m_arrived.notify_all();
}

size_t CapturedEvents::count(std::string const& name, Json const& payload)
{
    std::scoped_lock lock(m_mutex);
    return static_cast<size_t>(std::count_if(m_events.begin(), m_events.end(),
        [&](auto const& event) { return event.first == name && event.second == payload; }));
}

bool CapturedEvents::wait_for(
    std::string const& name, Json const& payload, size_t wanted, std::chrono::milliseconds cap)
{
    std::unique_lock lock(m_mutex);
    // The count is taken before the first sleep, so events that came before the call are included.
    // False means the cap passed with too few.
    return m_arrived.wait_for(lock, cap, [&] {
        return static_cast<size_t>(std::count_if(m_events.begin(), m_events.end(), [&](auto const& event) {
            return event.first == name && event.second == payload;
        })) >= wanted;
    });
}

bool process_alive(std::uint32_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The program's name stands in parentheses and may itself hold spaces or a ')', so the last
    // one is sought. In "42 (a) b) Z 1" the state is two places after it: 'Z'. A process that is
    // gone has no file, which leaves the text empty and gives false.
    auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size())
        return false;
    char state = stat[close + 2];
    return state != 'Z' && state != 'X';
}

int unused_port()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, and getsockname reads back which one it was.
    address.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

PortSquatter::PortSquatter(int port)
{
    // Close-on-exec keeps a sidecar started meanwhile from inheriting the descriptor, which would
    // hold the port beyond this object's life.
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
}

PortSquatter::~PortSquatter() { ::close(m_fd); }

fs::path fake_sidecar_program() { return build_bin_dir() / "qf-fake-sidecar"; }

// A file that can't be opened gives an empty string, which SetUp checks for.
std::string read_file_bytes(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void DependencyTest::SetUp()
{
    IsolatedTest::SetUp();
    md::register_commands(table, host);
    events = std::make_shared<CapturedEvents>();
    ipc::set_event_sink(events);
    artifact_bytes = read_file_bytes(fake_sidecar_program());
    ASSERT_FALSE(artifact_bytes.empty());
    m_port = unused_port();
    reload_packs();
}

void DependencyTest::TearDown()
{
    // Every process a record names, and every one a test saw, is stopped; then the background work ends.
    if (auto records = md::list_managed_dependency_records(config_dir())) {
        for (auto const& record : *records) {
            if (record.spawned_pid) {
                // Tracked before it is stopped, so the check below also covers processes that only
                // a record knows of.
                track(*record.spawned_pid);
                md::stop_sidecar_process(host.programs, config_dir(), record.id, *record.spawned_pid);
            }
        }
    }
    // Background work ends while the sink and the fixture's members still exist.
    ipc::Runtime::instance().wait_idle();
    // An EXPECT rather than an ASSERT, so that all survivors are reported and the sink is still
    // cleared.
    for (auto pid : m_pids)
        EXPECT_FALSE(process_alive(pid)) << "sidecar " << pid << " still runs";
    ipc::set_event_sink(nullptr);
}

void DependencyTest::reload_packs() const { extension_host::load_from_disk(extensions, config_dir()); }

ipc::Answer DependencyTest::call(std::string const& name, Json args) const
{
    return call_on(table, name, std::move(args));
}

// The JSON arguments are pasted in as text. env must be an object and config_rows an array, while
// extra_sidecars follows the first sidecar directly and so must be empty or begin with a comma, as
// in ,{"id":"b"}. The files are written before the reload, and the reload comes before enabling,
// so that the registry knows the pack by then.
void DependencyTest::add_pack(std::string const& id, std::string const& env, bool own_program,
    std::string const& extra_sidecars, std::string const& config_rows)
{
    auto sidecar
        = R"({"id":"svc","command":"fake-sidecar","args":["QF_PORT"],"portEnv":"QF_PORT","env":)" + env + "}";
    auto manifest = R"({"id":")" + id + R"(","name":"Pack )" + id
        + R"(","version":"1.0.0","apiVersion":"feature-pack.1","permissions":["spawnSidecar"],)"
          R"("contributions":{"sidecars":[)"
        + sidecar + extra_sidecars + R"(],"config":)" + config_rows + "}}";
    write_text(pack_dir(id) / "pack.json", manifest);
    if (own_program) {
        fs::create_directories(pack_dir(id) / "sidecar");
        // copy_file throws if the target exists, so own_program works once for an id as long as
        // its folder stays.
        fs::copy_file(fake_sidecar_program(), pack_dir(id) / "sidecar" / "fake-sidecar");
    }
    reload_packs();
    auto enabled = extension_host::set_pack_enabled(extensions, id, true);
    ASSERT_TRUE(enabled) << enabled.error().message;
}

void DependencyTest::publish_artifact(std::string const& pack_id, std::string const& version,
    std::string const& suffix, std::string const& entry_base)
{
    // Bytes after the program's end change its hash, yet it still runs.
    auto bytes = artifact_bytes + suffix;
    // The path holds the version but not the pack, so packs that publish the same version share
    // one file and need the same suffix for their hashes to match.
    auto path = "/dl/" + version + "/fake-sidecar";
    store.put(path, bytes);
    Json entry = Json::object();
    entry["packId"] = pack_id;
    entry["artifactVersion"] = version;
    entry["assetUrl"] = store.url(path);
    entry["sha256"] = sha256_hex_of(bytes);
    entry["baseUrl"] = entry_base.empty() ? base_url() : entry_base;
    entry["platform"] = md::platform_store_key(host);
    // The pack's former entry is dropped and the new one goes last, so a pack is listed once: with
    // entries for a and b, publishing a again gives b, a.
    Json kept = Json::array();
    for (auto const& existing : manifest_entries)
        if (existing["packId"] != pack_id)
            kept.push_back(existing);
    kept.push_back(entry);
    manifest_entries = kept;
    store.put("/manifest.json", Json { { "schema", 1 }, { "entries", manifest_entries } }.dump());
}

void DependencyTest::set_feed(std::vector<std::string> allow_hosts)
{
    extension_host::FeedConfig feed;
    // Just the manifest's address is saved, so a later publish_artifact changes what the feed
    // serves without another call here.
    feed.manifest_url = store.url("/manifest.json");
    feed.allow_hosts = std::move(allow_hosts);
    ASSERT_TRUE(md::save_feed_config(config_dir(), feed));
}

md::ManagedDependencyRecord DependencyTest::record(std::string const& id) const
{
    auto loaded = md::load_managed_dependency_record(config_dir(), id);
    EXPECT_TRUE(loaded.has_value() && *loaded) << id;
    // The outer value tells whether loading worked, the inner one whether a record exists. If
    // either is missing, the test is marked failed but goes on with a default record.
    return loaded && *loaded ? **loaded : md::ManagedDependencyRecord {};
}

} // namespace qf::test
