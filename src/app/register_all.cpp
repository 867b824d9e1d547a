#include "app/register_all.h"

#include "ai/commands.h"
#include "app/commands.h"
#include "app/desktop_commands.h"
#include "app/services.h"
#include "app/version.h"
#include "app_update/commands.h"
#include "deps_probe/commands.h"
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
#include "navigator/commands.h"
#include "open_with/commands.h"
#include "palette/commands.h"
#include "platform/commands.h"
#include "platform/platform_adapter.h"
#include "preview_bridge/commands.h"
#include "projects/commands.h"
#include "providers/commands.h"
#include "settings/commands.h"
#include "settings/host_capabilities.h"
#include "shell_icons/commands.h"
#include "shell_icons/shell_icon.h"
#include "tool_runtime/commands.h"
#include "voice/commands.h"
#include "work_groups/commands.h"

namespace qf::app {

ipc::CommandTable build_table(Services& services)
{
    // The real host's parts and the shared services, handed to each subsystem that uses them.
    auto& host = platform::platform_adapter();
    auto& http = *services.http;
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
    providers::register_commands(table, services.providers);
    app::register_desktop_commands(table);
    file_ops::register_commands(table, { .rules = host, .services = host });
    drag_focus::register_commands(table);
    navigator::register_commands(table, { .rules = host, .info = host, .files = host });
    discovery::register_commands(table, { .search = host, .rules = host });
    shell_icons::register_commands(table, { .paths = host, .images = host });
    open_with::register_commands(table, { .programs = host, .apps = host, .http = http });
    preview_bridge::register_commands(table, host, host);
    knowledge_service::register_commands(table, host, http);
    extension_host::register_commands(table, services.extensions);
    tool_runtime::register_commands(table, services.dependencies, PRODUCT_VERSION);
    managed_dependency::register_commands(table, services.dependencies);
    app_update::register_commands(table, host, http, shell_hooks());
    deps_probe::register_commands(table,
        { .info = host,
            .services = host,
            .programs = host,
            .gateway_health = gateway_health(services.providers) });
    ai::register_commands(table, { .rules = host, .info = host, .programs = host });
    voice::register_commands(table, host, http);
    return table;
}

namespace {

// What the subsystems need from each other once, before the first command runs: the host's adapters and
// the functions that follow saved settings.
void connect_subsystems()
{
    auto& platform_host = platform::platform_adapter();
    connect_host();
    file_ops::install_host_adapters(platform_host);
    projects::register_settings_hooks(platform_host);
    providers::register_settings_hooks(services().providers);
    discovery::register_settings_hooks(platform_host);
    knowledge_service::register_settings_hooks();
}

} // namespace

void connect_host() { settings::use_host_info(platform::platform_adapter()); }

void load_extension_host() { extension_host::load_extension_host_at_startup(services().extensions); }

ipc::CommandTable const& command_table()
{
    static ipc::CommandTable const table = [] {
        connect_subsystems();
        return build_table(services());
    }();
    return table;
}

} // namespace qf::app
