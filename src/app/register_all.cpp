#include "app/register_all.h"

#include "ai/commands.h"
#include "app/commands.h"
#include "app/desktop.h"
#include "app/desktop_commands.h"
#include "app/setup_hook.h"
#include "app/version.h"
#include "app_update/commands.h"
#include "common/never_destroyed.h"
#include "deps_probe/commands.h"
#include "deps_probe/probes.h"
#include "deps_probe/report.h"
#include "discovery/commands.h"
#include "discovery/discovery.h"
#include "drag_focus/commands.h"
#include "extension_host/commands.h"
#include "favorites/commands.h"
#include "file_ops/commands.h"
#include "file_ops/freedesktop_trash.h"
#include "folder_view/commands.h"
#include "ipc/command_table.h"
#include "knowledge_service/commands.h"
#include "managed_dependency/commands.h"
#include "managed_dependency/service.h"
#include "navigator/commands.h"
#include "open_with/commands.h"
#include "palette/commands.h"
#include "platform/commands.h"
#include "platform/platform_adapter.h"
#include "preview_bridge/bridge.h"
#include "preview_bridge/commands.h"
#include "projects/commands.h"
#include "providers/commands.h"
#include "providers/service.h"
#include "settings/commands.h"
#include "settings/host_capabilities.h"
#include "settings/pushed_keys.h"
#include "shell_icons/commands.h"
#include "shell_icons/shell_icon.h"
#include "tool_runtime/commands.h"
#include "tool_runtime/config.h"
#include "voice/commands.h"
#include "voice/host.h"
#include "work_groups/commands.h"

namespace qf::app {

namespace {

// The services the subsystems share, each built once here for the real host and handed by reference to
// the commands and set-up steps that use it.
struct Services {
    explicit Services(platform::PlatformAdapter& host)
        : host_services(host, host)
        , preview(std::make_shared<preview_bridge::PreviewHost>(host, host))
        , discovery({ .search = host, .rules = host })
        , voice(voice::program_voice_host(host, audio_input))
    {
    }

    // The host's services with the file operations' trash.
    file_ops::ServicesWithTrash host_services;
    // The settings commands tell these functions about saved changes; the root connects them below.
    settings::SettingsListeners settings_listeners;
    // Never destroyed, so a previewer program it started stays open when the program exits.
    NeverDestroyed<preview_bridge::PreviewBridge> preview;
    discovery::Discovery discovery;
    voice::ProgramAudioInput audio_input;
    voice::VoiceRecorder voice;
};

ipc::CommandTable build_table(platform::PlatformAdapter& host, Services& services)
{
    // The real host's parts and the shared services, handed to each subsystem that uses them.
    ipc::CommandTable table;
    // One line per subsystem, in the order of the command list.
    app::register_commands(table);
    folder_view::register_commands(table, host);
    favorites::register_commands(table, host);
    platform::register_commands(table, host);
    settings::register_commands(table, services.settings_listeners);
    palette::register_commands(table);
    work_groups::register_commands(table, host);
    projects::register_commands(table, host, services.host_services);
    providers::register_commands(table);
    app::register_desktop_commands(table);
    file_ops::register_commands(table, { .rules = host, .services = services.host_services });
    drag_focus::register_commands(table);
    navigator::register_commands(table, { .rules = host, .info = host, .files = host });
    discovery::register_commands(table, services.discovery);
    shell_icons::register_commands(table, { .paths = host, .images = host });
    open_with::register_commands(table, { .programs = host, .apps = host });
    preview_bridge::register_commands(table, services.preview.get());
    knowledge_service::register_commands(table, host);
    extension_host::register_commands(table);
    tool_runtime::register_commands(table, { .info = host, .files = host, .programs = host });
    managed_dependency::register_commands(table, { .info = host, .files = host, .programs = host });
    app_update::register_commands(table, host);
    deps_probe::register_commands(table, { .info = host, .services = host, .programs = host });
    ai::register_commands(table, { .rules = host, .info = host, .programs = host });
    voice::register_commands(table, services.voice);
    return table;
}

// What the subsystems need from each other once, before the first command runs: the host's adapters and
// the functions that follow saved settings.
void connect_subsystems(Services& services)
{
    auto& platform_host = platform::platform_adapter();
    connect_host();
    // The subsystems that keep a setting in memory follow its saved changes.
    auto& listeners = services.settings_listeners;
    projects::follow_settings(listeners, platform_host);
    providers::follow_settings(listeners);
    discovery::follow_settings(listeners, services.discovery);
    knowledge_service::follow_settings(listeners);
    // The health view's gateway row reads the one gateway health service of the providers, with its cache
    // and the backend count its listings learned.
    deps_probe::set_file_gateway_health_source([] {
        auto& service = providers::ProviderService::instance();
        auto health = service.file_gateway_health();
        if (health.online && !health.backend_count) { // the count comes from the backend list
            (void)service.fetch_gateway_backends();
            health = service.file_gateway_health();
        }
        return deps_probe::GatewayHealth { health.online, health.base_url, health.detail,
            health.backend_count };
    });
    tool_runtime::register_client_version(PRODUCT_VERSION);
    managed_dependency::install_extension_host_hooks(
        { .info = platform_host, .files = platform_host, .programs = platform_host });
    // The update commands learn the version and reach the window (when there is one) at call time.
    app_update::install_shell_hooks({
        .product_version = PRODUCT_VERSION,
        .set_tray_update_label =
            [](std::string const& text) {
                if (auto* shell = desktop())
                    (void)shell->set_tray_update_label(text);
            },
        .request_exit =
            [] {
                if (auto* shell = desktop())
                    shell->request_exit();
            },
    });
}

} // namespace

void connect_host()
{
    settings::use_host_info(platform::platform_adapter());
    // Before the first pack load of any driver.
    tool_runtime::keep_config_across_pack_installs();
}

namespace {

// The composition root: the services and the table over them, made on first use and kept until exit (the
// table goes first).
struct Root {
    Root()
        : services(platform::platform_adapter())
        , table([this] {
            connect_subsystems(services);
            return build_table(platform::platform_adapter(), services);
        }())
    {
    }
    Services services;
    ipc::CommandTable const table;
};

Root& root()
{
    static Root instance;
    return instance;
}

} // namespace

ipc::CommandTable const& command_table() { return root().table; }

void register_setup_steps(SetupHook& hook)
{
    auto& services = root().services;
    register_setup_steps(hook, { .host = platform::platform_adapter(), .discovery = services.discovery });
}

} // namespace qf::app
