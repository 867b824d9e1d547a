/*
 * Finds the address the tool gateway listens on and, when nothing answers there, starts the
 * sidecar process that serves it. ensure_tool_gateway probes first and returns at once on an
 * answer; otherwise it takes a launch description from the pack or the built-in one, settles the
 * base URL and port, spawns the process, saves the record and leaves a watch to follow the
 * outcome. The calls share state through the configuration and the dependency record stored under
 * the config folder, which are loaded afresh and not cached here.
 */
#include "tool_runtime/gateway.h"

#include "common/environment.h"
#include "common/file_io.h"
#include "common/text.h"
#include "managed_dependency/service.h"
#include "managed_dependency/sidecar.h"
#include "platform/platform_adapter.h"
#include "tool_runtime/config.h"

#include <algorithm>
#include <cstdlib>

namespace qf::tool_runtime {

namespace {

namespace fs = std::filesystem;
using extension_host::SidecarContribution;
using managed_dependency::ManagedDependencyRecord;

// The launcher handed in, with the managed-dependency layer's operation wherever it has none.
SidecarHost sidecar_host(managed_dependency::DependencyHost const& dependency_host, SidecarHost host)
{
    auto fallback = default_sidecar_host(dependency_host);
    // Each operation is tested on its own, because calling an empty std::function throws. A test
    // that hands in just spawn_sidecar still gets the real port picker and URL parser.
    if (!host.spawn_sidecar)
        host.spawn_sidecar = fallback.spawn_sidecar;
    if (!host.pick_free_port_url)
        host.pick_free_port_url = fallback.pick_free_port_url;
    if (!host.parse_base_url_host_port)
        host.parse_base_url_host_port = fallback.parse_base_url_host_port;
    return host;
}

// Whitespace counts as blank, so a recorded base URL of two spaces falls back to the configured
// one just as an empty one does.
bool is_blank(std::string_view text) { return trim_unicode_space(text).empty(); }

// A stored gateway record says what was last seen of the gateway; one that answers now is marked healthy so
// the checklist and the cards stop calling it unreachable. No record is made where none is stored.
void record_gateway_answers(fs::path const& config_dir)
{
    auto stored = managed_dependency::load_managed_dependency_record(config_dir, TOOL_RUNTIME_PACK_ID);
    // A failed load, no stored record and a record already healthy all end here, the last sparing
    // a write on each good probe. The result of the save below is dropped: the gateway has
    // answered, and a status that could not be stored does not change that.
    if (!stored || !*stored || (*stored)->health == managed_dependency::DependencyHealth::Healthy)
        return;
    (*stored)->health = managed_dependency::DependencyHealth::Healthy;
    (void)managed_dependency::save_managed_dependency_record(config_dir, **stored);
}

bool has_spawn_permission(extension_host::PackStatus const& pack)
{
    return std::find(
               pack.permissions.begin(), pack.permissions.end(), extension_host::PackPermission::SpawnSidecar)
        != pack.permissions.end();
}

} // namespace

SidecarHost default_sidecar_host(managed_dependency::DependencyHost dependency_host)
{
    // The lambda captures the host by value because it runs after this function has returned, when
    // the parameter is gone.
    return {
        .spawn_sidecar =
            [dependency_host](
                fs::path const& config_dir, fs::path const& pack_folder, SidecarContribution const& sidecar) {
                return managed_dependency::spawn_recorded_sidecar(
                    dependency_host, config_dir, TOOL_RUNTIME_PACK_ID, pack_folder, sidecar);
            },
        .pick_free_port_url = managed_dependency::pick_free_port_url,
        .parse_base_url_host_port = managed_dependency::parse_base_url_host_port,
    };
}

// An empty answer means no such pack is listed, which ensure_tool_gateway treats differently from
// a pack that is listed but not enabled.
std::optional<extension_host::PackStatus> find_tool_runtime_pack(extension_host::PackRegistry& packs)
{
    for (auto& status : packs.list_pack_statuses())
        if (status.id == TOOL_RUNTIME_PACK_ID)
            return std::move(status);
    return std::nullopt;
}

ManagedDependencyRecord load_tool_runtime_record(fs::path const& config_dir)
{
    auto loaded = managed_dependency::load_managed_dependency_record(config_dir, TOOL_RUNTIME_PACK_ID);
    if (loaded && *loaded)
        return std::move(**loaded);
    // A failed load ends here too, without its error being reported. The fresh record is not
    // stored by this function; it is first written when ensure_tool_gateway has launched a
    // process.
    ManagedDependencyRecord fresh;
    fresh.id = TOOL_RUNTIME_PACK_ID;
    fresh.pack_id = TOOL_RUNTIME_PACK_ID;
    return fresh;
}

namespace {

// The recorded URL counts in managed mode alone, where a launch may have moved to another port.
// With port 9000 configured and 9001 recorded, a managed record gives 9001 and any other mode
// gives 9000.
std::string base_url_of(ToolRuntimeConfig const& config, ManagedDependencyRecord const& record)
{
    if (record.mode == managed_dependency::DependencyMode::Managed && !is_blank(record.base_url))
        return record.base_url;
    return config.base_url;
}

} // namespace

std::string tool_runtime_base_url(fs::path const& config_dir)
{
    return base_url_of(load_tool_runtime_config_or_default(config_dir), load_tool_runtime_record(config_dir));
}

fs::path tool_manager_runtime_dir(platform::HostInfo const& info)
{
    if (auto dir = environment_text("ZOLT_RUNTIME_DIR", EnvRule::Utf8Trimmed))
        return path_from_utf8(*dir);
    // LOCALAPPDATA wins when both are set. A value of "/data" gives "/data/.zolt-tool-manager",
    // whereas ZOLT_RUNTIME_DIR above is used as it is, with no folder added.
    for (char const* local : { "LOCALAPPDATA", "XDG_DATA_HOME" })
        if (auto dir = environment_text(local, EnvRule::Utf8Trimmed))
            return path_from_utf8(*dir) / ".zolt-tool-manager";
    auto home = info.home_dir();
    // Without a home folder the path is relative, so it depends on the working directory of the
    // process.
    return (home ? *home : fs::path(".")) / ".zolt-tool-manager";
}

Result<std::string> tool_manager_http_token(fs::path const& runtime_dir)
{
    if (auto token = environment_text("ZOLT_HTTP_TOKEN", EnvRule::Utf8Trimmed))
        return *token;
    auto path = runtime_dir / "http-token";
    auto text = read_file_if_exists(path);
    if (!text)
        return Error { "Failed to read HTTP token (" + path_to_utf8(path) + "): " + text.error().message };
    // The read succeeded but there is no such file. It is reported with the system's own text for
    // ENOENT, so both failures read alike.
    if (!*text)
        return Error { "Failed to read HTTP token (" + path_to_utf8(path) + "): " + os_error_text(ENOENT) };
    // A line break at the end of the file must go: inside the Authorization header it would be a
    // control character, which the MCP client refuses.
    auto token = trim_unicode_space(**text);
    if (token.empty())
        return Error { "HTTP token file is empty (" + path_to_utf8(path) + ")" };
    return std::string(token);
}

std::optional<SidecarContribution> find_tool_manager_sidecar(std::vector<SidecarContribution> const& sidecars)
{
    for (auto const& sidecar : sidecars)
        if (sidecar.id == TOOL_MANAGER_SIDECAR_ID)
            return sidecar;
    // With no matching id the first entry is taken, so a pack that gives its sidecar another id
    // can still be launched.
    if (sidecars.empty())
        return std::nullopt;
    return sidecars.front();
}

SidecarContribution builtin_tool_manager_sidecar(platform::HostInfo const& info)
{
    SidecarContribution sidecar;
    sidecar.id = TOOL_MANAGER_SIDECAR_ID;
    sidecar.command = info.python_command();
    sidecar.args = { "-m", "zolt_tool_manager_placeholder" };
    // Naming a port variable is what lets ensure_tool_gateway pick a free port in managed mode and
    // tell the process about it.
    sidecar.port_env = "ZOLT_HTTP_PORT";
    sidecar.working_dir_rel = "sidecar";
    return sidecar;
}

// Does not wait for a launched gateway to come up: reachable is false after a spawn, and the watch
// started near the end follows whether it answers.
Result<EnsureGatewayResult> ensure_tool_gateway(managed_dependency::DependencyHost const& dependency_host,
    SidecarHost const& sidecars, fs::path const& config_dir)
{
    auto config = load_tool_runtime_config_or_default(config_dir);
    auto record = load_tool_runtime_record(config_dir);
    // Probing comes before the pack checks, so a running gateway is used whatever state the pack
    // is in and no second process is started beside it. The process id is 0 when none was
    // recorded.
    if (managed_dependency::gateway_health_check(dependency_host.http, base_url_of(config, record))) {
        record_gateway_answers(config_dir);
        return EnsureGatewayResult { record.spawned_pid.value_or(0), false, true, "attached" };
    }

    fs::path pack_folder;
    std::optional<SidecarContribution> spec;
    auto pack = find_tool_runtime_pack(dependency_host.packs);
    if (!pack) {
        // auto_start_sidecar decides only when no pack is listed; otherwise the pack's state and
        // permission do.
        if (!config.auto_start_sidecar)
            return Error { "tool_runtime_disabled" };
        pack_folder = config_dir / "feature-packs" / TOOL_RUNTIME_PACK_ID;
        spec = builtin_tool_manager_sidecar(dependency_host.info);
    } else {
        if (pack->state != extension_host::PackState::Enabled)
            return Error { "tool_runtime_disabled" };
        // Being enabled is not enough to start a process: the pack must also hold the spawn
        // permission.
        if (!has_spawn_permission(*pack))
            return Error { "missing permission: spawnSidecar" };
        pack_folder = path_from_utf8(pack->install_path);
        // An unreadable manifest is not an error; the search moves on to the sidecars of the
        // enabled packs.
        if (auto manifest = extension_host::read_pack_manifest(pack_folder))
            spec = find_tool_manager_sidecar(manifest->contributions.sidecars);
        if (!spec)
            spec = find_tool_manager_sidecar(dependency_host.packs.snapshot_enabled_contributions().sidecars);
        // The last resort guarantees that spec holds a value on both branches, which the
        // dereferences below rely on.
        if (!spec)
            spec = builtin_tool_manager_sidecar(dependency_host.info);
    }

    // Loaded again because the probe may have taken a while, and the record saved below should
    // build on what is stored now.
    config = load_tool_runtime_config_or_default(config_dir);
    record = load_tool_runtime_record(config_dir);
    auto host = sidecar_host(dependency_host, sidecars);
    std::string base_url;
    if (record.mode == managed_dependency::DependencyMode::Managed) {
        base_url = is_blank(record.base_url) ? config.base_url : record.base_url;
        if (spec->port_env) {
            // The port moves only when nothing healthy answers at the current one. If 9000 is
            // taken and 9001 is free, the record gets the URL with 9001 and the variable named by
            // port_env is set to "9001", so the process and later callers agree.
            if (!managed_dependency::gateway_health_check(dependency_host.http, base_url)) {
                base_url = host.pick_free_port_url(base_url);
                record.base_url = base_url;
            }
            if (auto host_port = host.parse_base_url_host_port(base_url))
                spec->env[*spec->port_env] = std::to_string(host_port->second);
        }
    } else {
        // Outside managed mode the configured address stands: no other port is picked and none is
        // passed to the process.
        base_url = config.base_url;
    }

    std::uint32_t pid = record.spawned_pid.value_or(0);
    // Probed again because the gateway may have come up since the first probe, or the reloaded
    // settings may point elsewhere.
    if (!managed_dependency::gateway_health_check(dependency_host.http, base_url)) {
        // A failed launch returns here, before the new base URL and process id are saved below.
        pid = QF_TRY(host.spawn_sidecar(config_dir, pack_folder, *spec));
        record.spawned_pid = pid;
        // The record reads "starting" until the watch has seen the new gateway answer (or give up), and
        // the views hear of the outcome: a stop before left it "unhealthy", which is no longer true.
        record.health = managed_dependency::DependencyHealth::Starting;
        // Saved before the watch starts; in the other order this write could replace an outcome
        // the watch had already stored.
        QF_TRY_VOID(managed_dependency::save_managed_dependency_record(config_dir, record));
        managed_dependency::spawn_health_watch(dependency_host, config_dir, record.id, base_url);
    } else {
        record_gateway_answers(config_dir);
    }
    return EnsureGatewayResult { pid, true, false, "spawned" };
}

} // namespace qf::tool_runtime
