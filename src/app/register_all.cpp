#include "app/register_all.h"

#include "ai/commands.h"
#include "app/commands.h"
#include "app/desktop.h"
#include "app/desktop_commands.h"
#include "app/version.h"
#include "app_update/commands.h"
#include "deps_probe/commands.h"
#include "deps_probe/probes.h"
#include "deps_probe/report.h"
#include "discovery/commands.h"
#include "drag_focus/commands.h"
#include "extension_host/commands.h"
#include "favorites/commands.h"
#include "file_ops/commands.h"
#include "folder_view/commands.h"
#include "ipc/command_table.h"
#include "knowledge_service/commands.h"
#include "managed_dependency/commands.h"
#include "managed_dependency/service.h"
#include "navigator/commands.h"
#include "open_with/commands.h"
#include "palette/commands.h"
#include "platform/commands.h"
#include "platform/http_client.h"
#include "platform/platform_adapter.h"
#include "preview_bridge/commands.h"
#include "projects/commands.h"
#include "providers/commands.h"
#include "providers/service.h"
#include "settings/commands.h"
#include "settings/host_capabilities.h"
#include "shell_icons/commands.h"
#include "shell_icons/shell_icon.h"
#include "tool_runtime/commands.h"
#include "tool_runtime/config.h"
#include "voice/commands.h"
#include "work_groups/commands.h"

namespace qf::app {

namespace {

// What the update commands need of the program: its version, and the window (reached at call time).
app_update::ShellHooks shell_hooks()
{
    return {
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
    };
}

ipc::CommandTable build_table()
{
    // The real host's parts, handed to each subsystem that uses them.
    auto& host = platform::platform_adapter();
    auto& http = platform::host_http_client();
    ipc::CommandTable table;
    // One line per subsystem, in the order of the command list.
    app::register_commands(table);
    folder_view::register_commands(table, host);
    favorites::register_commands(table, host);
    platform::register_commands(table, host);
    settings::register_commands(table);
    palette::register_commands(table);
    work_groups::register_commands(table, host);
    projects::register_commands(table, host);
    providers::register_commands(table);
    app::register_desktop_commands(table);
    file_ops::register_commands(table, { .rules = host, .services = host });
    drag_focus::register_commands(table);
    navigator::register_commands(table, { .rules = host, .info = host, .files = host });
    discovery::register_commands(table, { .search = host, .rules = host });
    shell_icons::register_commands(table, { .paths = host, .images = host });
    open_with::register_commands(table, { .programs = host, .apps = host, .http = http });
    preview_bridge::register_commands(table, host, host);
    knowledge_service::register_commands(table, host, http);
    extension_host::register_commands(table);
    tool_runtime::register_commands(table, { .info = host, .files = host, .programs = host });
    managed_dependency::register_commands(table, { .info = host, .files = host, .programs = host });
    app_update::register_commands(table, host, http, shell_hooks());
    deps_probe::register_commands(table, { .info = host, .services = host, .programs = host });
    ai::register_commands(table, { .rules = host, .info = host, .programs = host });
    voice::register_commands(table, host, http);
    return table;
}

// What the subsystems need from each other once, before the first command runs: the host's adapters and
// the functions that follow saved settings.
void connect_subsystems()
{
    auto& platform_host = platform::platform_adapter();
    connect_host();
    file_ops::install_host_adapters(platform_host);
    projects::register_settings_hooks(platform_host);
    providers::register_settings_hooks();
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
    discovery::register_settings_hooks(platform_host);
    knowledge_service::register_settings_hooks();
    tool_runtime::register_client_version(PRODUCT_VERSION);
    managed_dependency::install_extension_host_hooks(
        { .info = platform_host, .files = platform_host, .programs = platform_host });
}

} // namespace

void connect_host()
{
    settings::use_host_info(platform::platform_adapter());
    // Before the first pack load of any driver.
    tool_runtime::keep_config_across_pack_installs();
}

ipc::CommandTable const& command_table()
{
    static ipc::CommandTable const table = [] {
        connect_subsystems();
        return build_table();
    }();
    return table;
}

} // namespace qf::app
