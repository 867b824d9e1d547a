#pragma once

// The services the program's subsystems share, built once by the composition root (register_all.cpp) and
// handed by reference to the commands and set-up steps that use them. Only app/ and the tests include this
// header.

#include "app_update/commands.h"
#include "deps_probe/probes.h"
#include "discovery/discovery.h"
#include "drag_focus/drag_focus.h"
#include "extension_host/pack_fs.h"
#include "file_ops/freedesktop_trash.h"
#include "knowledge_service/client.h"
#include "managed_dependency/host.h"
#include "open_with/presenters.h"
#include "platform/http_client.h"
#include "preview_bridge/bridge.h"
#include "providers/service.h"
#include "settings/pushed_keys.h"
#include "settings/settings_store.h"
#include "shell_icons/shell_icon.h"
#include "tool_runtime/commands.h"
#include "voice/host.h"

#include <memory>

namespace qf::ipc {
class CommandTable;
}

namespace qf::platform {
class PlatformAdapter;
}

namespace qf::app {

struct Services {
    // The program's services over `host` and `http` (the real client when none is given); the subsystems
    // that keep a setting in memory follow the saved changes told to `settings_listeners`.
    explicit Services(
        platform::PlatformAdapter& host, std::shared_ptr<platform::HttpClient const> http = nullptr);
    Services(Services const&) = delete;
    Services& operator=(Services const&) = delete;

    platform::PlatformAdapter& host;
    std::shared_ptr<platform::HttpClient const> http;
    // The host's services with the file operations' trash.
    file_ops::ServicesWithTrash host_services;
    // The settings store over the host, with the overlay of the enabled packs' configuration rows.
    settings::Store settings;
    // The settings commands tell these functions about saved changes.
    settings::SettingsListeners settings_listeners;
    // Where the knowledge service is: written by the settings, the set-up step and the managed service.
    knowledge_service::ServiceAddress knowledge_address;
    providers::ProviderService providers;
    extension_host::PackRegistry packs;
    // What the managed services tell the knowledge client and the providers.
    managed_dependency::ServiceClients clients;
    managed_dependency::DependencyHost dependencies;
    extension_host::ExtensionHost extensions;
    preview_bridge::PreviewBridge preview;
    discovery::Discovery discovery;
    // The desktop program's context menu and Open-with dialog, once its window runs.
    open_with::Presenters presenters;
    // The paths the page armed for a drag out of the window, read by the window's drag host.
    drag_focus::OutboundPaths outbound;
    // The icons and thumbnails the host's images gave.
    shell_icons::IconCache icons;
    voice::ProgramAudioInput audio_input;
    voice::VoiceRecorder voice;
    // The MCP session the tool-runtime commands keep, ended on the gateway when the program exits.
    std::shared_ptr<tool_runtime::SessionCache> tool_sessions { tool_runtime::make_kept_session() };
};

// The program's services over the real host, built on first use and kept until the process ends: a worker
// may still be using one while the program exits, and a previewer program the preview bridge started stays
// open when the program ends.
Services& services();

// Every subsystem's commands over `services` (which outlive the table).
ipc::CommandTable build_table(Services& services);

// What the update commands need of the program: its version, and the window (reached at call time).
app_update::ShellHooks shell_hooks();

// The health view's gateway row: the providers' one gateway health service, with its cache and the backend
// count its listings learned.
deps_probe::GatewayHealthSource gateway_health(providers::ProviderService& service);

} // namespace qf::app
