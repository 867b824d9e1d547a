#pragma once

// The services the program's subsystems share, built once by the composition root (register_all.cpp) and
// handed by reference to the subsystems that use them. Only app/ and the tests include this header.

#include "app_update/commands.h"
#include "deps_probe/probes.h"
#include "extension_host/pack_fs.h"
#include "managed_dependency/host.h"
#include "platform/http_client.h"
#include "providers/service.h"

#include <memory>

namespace qf::ipc {
class CommandTable;
}

namespace qf::app {

struct Services {
    // The program's services over `http` (the real client when none is given).
    explicit Services(std::shared_ptr<platform::HttpClient const> http = nullptr);
    Services(Services const&) = delete;
    Services& operator=(Services const&) = delete;

    std::shared_ptr<platform::HttpClient const> http;
    providers::ProviderService providers;
    extension_host::PackRegistry packs;
    // What the managed services tell the knowledge client and the providers.
    managed_dependency::ServiceClients clients;
    managed_dependency::DependencyHost dependencies;
    extension_host::ExtensionHost extensions;
};

// The program's services, built on first use and kept until the process ends (a worker may still be
// using one while the program exits).
Services& services();

// Every subsystem's commands over `services` (which outlive the table) and the real host.
ipc::CommandTable build_table(Services& services);

// What the update commands need of the program: its version, and the window (reached at call time).
app_update::ShellHooks shell_hooks();

// The health view's gateway row: the providers' one gateway health service, with its cache and the backend
// count its listings learned.
deps_probe::GatewayHealthSource gateway_health(providers::ProviderService& service);

} // namespace qf::app
