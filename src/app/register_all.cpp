/*
 * Connects the subsystems to the one set of shared services: it fills the command table with their
 * commands and gives start-up and exit code small entry points into the same set. build_table
 * works over whatever Services it is handed, while the other functions reach the program's own
 * through services(), which builds it on first use. command_table() keeps the one table made from
 * that set.
 */
#include "app/register_all.h"

#include "ai/commands.h"
#include "app/commands.h"
#include "app/desktop_commands.h"
#include "app/example_seeding.h"
#include "app/services.h"
#include "app/setup_hook.h"
#include "app/version.h"
#include "app_update/commands.h"
#include "common/app_paths.h"
#include "deps_probe/commands.h"
#include "deps_probe/report.h"
#include "discovery/commands.h"
#include "drag_focus/commands.h"
#include "extension_host/commands.h"
#include "favorites/commands.h"
#include "file_ops/commands.h"
#include "file_ops/delete.h"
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
#include "shell_icons/commands.h"
#include "shell_icons/shell_icon.h"
#include "tool_runtime/commands.h"
#include "voice/commands.h"
#include "work_groups/commands.h"

#include <filesystem>

namespace qf::app {

ipc::CommandTable build_table(Services& services)
{
    // The host's parts and the shared services, handed to each subsystem that uses them.
    auto& host = services.host;
    // Only a reference is taken, not a share of the ownership; `services` keeps the client alive.
    // It is not null, as the Services constructor puts a real client in when none is given.
    auto& http = *services.http;
    ipc::CommandTable table;
    // One line per subsystem, in the order of the command list.
    app::register_commands(table);
    folder_view::register_commands(table, host);
    favorites::register_commands(table, host);
    platform::register_commands(table, host);
    settings::register_commands(table, services.settings, services.settings_listeners);
    palette::register_commands(table);
    work_groups::register_commands(table, host);
    projects::register_commands(table, host, services.host_services, services.settings);
    providers::register_commands(table, services.providers);
    app::register_desktop_commands(table);
    file_ops::register_commands(table, { .rules = host, .services = services.host_services });
    drag_focus::register_commands(table, services.outbound);
    // The host adapter is one object behind several narrow interfaces, and each named field picks
    // the one the subsystem gets, hence the repeated `host`.
    navigator::register_commands(table, { .rules = host, .info = host, .files = host });
    discovery::register_commands(table, services.discovery);
    shell_icons::register_commands(table, { .paths = host, .images = host }, services.icons);
    open_with::register_commands(table,
        { .programs = host,
            .apps = host,
            .http = http,
            .presenters = services.presenters,
            .settings = services.settings });
    preview_bridge::register_commands(table, services.preview);
    knowledge_service::register_commands(
        table, host, { .http = http, .address = services.knowledge_address });
    extension_host::register_commands(table, services.extensions);
    tool_runtime::register_commands(
        table, services.dependencies, PRODUCT_VERSION, {}, services.tool_sessions);
    managed_dependency::register_commands(table, services.dependencies);
    app_update::register_commands(table, host, http, shell_hooks());
    deps_probe::register_commands(table,
        { .info = host,
            .services = host,
            .programs = host,
            .gateway_health = gateway_health(services.providers) });
    ai::register_commands(
        table, { .rules = host, .info = host, .programs = host, .settings = services.settings });
    voice::register_commands(table, services.voice);
    return table;
}

void await_pack_settings() { services().settings.await_overlay(); }

open_with::Presenters& desktop_presenters() { return services().presenters; }

drag_focus::OutboundPaths& desktop_outbound_paths() { return services().outbound; }

void end_kept_sessions() { tool_runtime::end_kept_session(*services().tool_sessions); }

void sweep_working_names() { file_ops::sweep_working_names(services().host_services.recycle_bin_adapter()); }

void load_extension_host() { extension_host::load_extension_host_at_startup(services().extensions); }

void apply_saved_service_addresses()
{
    // With nothing saved the defaults stand, and a program that only reads writes no settings file.
    std::error_code ec;
    auto folder = resolve_app_config_dir();
    // This return comes before services() is touched, so a program with nothing saved does not
    // build the services here. The error_code form of exists gives false when the path cannot be
    // examined, which counts as nothing saved instead of throwing.
    if (!folder || !std::filesystem::exists(settings::settings_file(*folder), ec))
        return;
    auto& program = services();
    providers::apply_gateway_url_setting(program.providers, program.settings);
    knowledge_service::apply_address_settings(program.knowledge_address, program.settings);
}

Result<void> seed_examples()
{
    auto& program = services();
    return seed_examples_once(program.host, program.host, program.settings);
}

ipc::CommandTable const& command_table()
{
    // A function-local static is initialised once even when several threads arrive together; the
    // later ones wait for it. The services behind it are never destroyed, so references the table
    // holds into them stay valid while static objects go at exit.
    static ipc::CommandTable const table = build_table(services());
    return table;
}

void register_setup_steps(SetupHook& hook)
{
    auto& program = services();
    // Two arguments select the overload that takes SetupServices, so this does not call itself.
    // The fields refer to the program's services, which last until the process ends, so steps may
    // go on using them after the hook has run.
    register_setup_steps(hook,
        { .host = program.host,
            .discovery = program.discovery,
            .knowledge_address = program.knowledge_address,
            .providers = program.providers,
            .settings = program.settings,
            .extensions = program.extensions,
            .dependencies = program.dependencies,
            .trash = program.host_services.recycle_bin_adapter() });
}

} // namespace qf::app
