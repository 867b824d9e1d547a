#pragma once

// The host's parts the managed dependencies use: the platform's capabilities and shared runtimes, the file
// mode of a stored program, ending a started process tree, the HTTP client, the extension host's packs,
// and what they tell the clients of the services they manage. Held by reference: the parts outlive every
// use, and the struct is cheap to copy into a background task.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace qf::extension_host {
class PackRegistry;
}

namespace qf::platform {
class FileSystemHost;
class HostInfo;
class HttpClient;
class Programs;
} // namespace qf::platform

namespace qf::settings {
class SettingReader;
}

namespace qf::managed_dependency {

// What a managed service tells its client in the program: the knowledge service and the file gateway the
// address they serve at, and the remote-storage client that what it cached from an earlier gateway is
// stale. A missing function does nothing.
struct ServiceClients {
    std::function<void(std::optional<std::string> const& base_url)> set_knowledge_url;
    std::function<void(std::string const& base_url)> set_file_gateway_url;
    std::function<void()> clear_file_gateway_caches;
};

// The deferred ensure's delay and how the health watch polls (every 1.5 s for 30 s).
struct Timings {
    std::chrono::milliseconds deferred_ensure_delay { 20000 };
    std::chrono::milliseconds watch_deadline { 30000 };
    std::chrono::milliseconds watch_interval { 1500 };
};

struct DependencyHost {
    platform::HostInfo const& info;
    platform::FileSystemHost const& files;
    platform::Programs const& programs;
    platform::HttpClient const& http;
    extension_host::PackRegistry& packs;
    ServiceClients const& clients;
    settings::SettingReader const& settings; // the values the sidecars' environment names
    Timings timings {};
};

} // namespace qf::managed_dependency
