/*
 * Builds the objects the subsystems share, wires them together and hands out the one program-wide
 * set through services(). Inside Services, members refer to earlier ones and callbacks point back
 * into the object, so it must stay at one address and its declaration order matters. The remaining
 * functions wrap the window and the provider service in callbacks that look up their state when
 * called, not when made.
 */
#include "app/services.h"

#include "app/desktop.h"
#include "app/version.h"
#include "discovery/commands.h"
#include "knowledge_service/client.h"
#include "knowledge_service/commands.h"
#include "managed_dependency/service.h"
#include "platform/platform_adapter.h"
#include "projects/commands.h"
#include "providers/commands.h"
#include "settings/settings_store.h"
#include "tool_runtime/config.h"

namespace qf::app {

namespace {

providers::ServiceOptions provider_options(
    std::shared_ptr<platform::HttpClient const> http, settings::SettingReader const& settings)
{
    providers::ServiceOptions options;
    options.http = std::move(http);
    // Keeps a reference to the settings reader, not a copy. That holds in Services because
    // `settings` is declared before `providers`, so it is built first and destroyed after it.
    options.read_bool_setting
        = [&settings](std::string const& key, bool fallback) { return settings.read_bool(key, fallback); };
    options.connect_before_health = true; // a refused connect answers before the HTTP client loads
    return options;
}

} // namespace

// Members are built in the order the struct declares them, whatever the order written here, and
// those the list leaves out, such as `packs` and `audio_input`, are default-built in their turn.
// Moving a declaration can make an initialiser use an object not built yet. `http` in the list is
// the member, as `client` may have been moved from by then.
Services::Services(
    platform::PlatformAdapter& host_adapter, std::shared_ptr<platform::HttpClient const> client)
    : host(host_adapter)
    , http(client ? std::move(client) : std::make_shared<platform::HostHttpClient const>())
    , host_services(host, host)
    , settings(host)
    , providers(provider_options(http, settings))
    , clients({
          .set_knowledge_url
          = [this](std::optional<std::string> const& url) { knowledge_address.set_url_override(url); },
          .set_file_gateway_url
          = [this](std::string const& url) { providers.set_file_gateway_url_override(url); },
          .clear_file_gateway_caches = [this] { providers.clear_provider_caches(); },
      })
    , dependencies({ .info = host,
          .files = host,
          .programs = host,
          .http = *http,
          .packs = packs,
          .clients = clients,
          .settings = settings })
    , extensions({ .registry = packs,
          .http = *http,
          .settings = settings,
          .dependencies = managed_dependency::extension_host_hooks(dependencies),
          .kept_files = tool_runtime::kept_pack_files() })
    , preview(std::make_shared<preview_bridge::PreviewHost>(host, host, settings))
    , discovery({ .search = host, .rules = host, .settings = settings })
    , voice(voice::program_voice_host(host, *http, audio_input, settings))
{
    // The subsystems that keep a setting in memory follow its saved changes.
    projects::follow_settings(settings_listeners, host, settings);
    providers::follow_settings(settings_listeners, providers);
    discovery::follow_settings(settings_listeners, discovery);
    knowledge_service::follow_settings(settings_listeners, knowledge_address);
}

Services& services()
{
    static Services* const services
        = new Services(platform::platform_adapter()); // never destroyed, see the header
    return *services;
}

app_update::ShellHooks shell_hooks()
{
    return {
        .product_version = PRODUCT_VERSION,
        .set_tray_update_label =
            [](std::string const& text) {
                // With no desktop the label is dropped, and request_exit below likewise does
                // nothing.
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

// The source returned keeps a reference to `service`, which must outlive it, and asks for the
// health anew at each call.
deps_probe::GatewayHealthSource gateway_health(providers::ProviderService& service)
{
    // The row follows the health check alone; the backend count is the one a recent backend listing left
    // in the health cache, if any.
    return [&service] {
        auto health = service.file_gateway_health();
        return deps_probe::GatewayHealth { health.online, health.base_url, health.detail,
            health.backend_count };
    };
}

} // namespace qf::app
