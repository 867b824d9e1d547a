#include "app/desktop.h"
#include "app/example_seeding.h"
#include "app/setup_hook.h"
#include "common/app_paths.h"
#include "discovery/discovery.h"
#include "extension_host/commands.h"
#include "favorites/favorites_store.h"
#include "file_ops/delete.h"
#include "ipc/runtime.h"
#include "knowledge_service/client.h"
#include "knowledge_service/commands.h"
#include "managed_dependency/service.h"
#include "platform/platform_adapter.h"
#include "providers/commands.h"
#include "settings/settings_store.h"

#include <cstdio>
#include <string>

namespace qf::app {

namespace {

void report(std::string const& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

} // namespace

void register_setup_steps(SetupHook& hook, SetupServices services)
{
    // The steps before the extension host read settings; until the packs are loaded, the values of pack
    // settings are kept rather than dropped as unknown keys.
    auto& settings = services.settings;
    settings.await_overlay();

    // The window, icon, accelerator-key and tray steps belong to the desktop program, which adds them
    // itself. One line per subsystem below, each in its slot.
    hook.add(SetupSlot::Reveal, "reveal flag", [&settings](SetupContext& context) -> Result<void> {
        // Read through the settings store, fresh at each start. The tray step ran before this one.
        auto tray = context.desktop && context.desktop->has_tray() ? TrayIcon::Shown : TrayIcon::Absent;
        register_startup_reveal(startup_reveal_for(
            context.options,
            [&settings](std::string const& key, bool fallback) { return settings.read_bool(key, fallback); },
            tray));
        return {};
    });
    auto& discovery = services.discovery;
    hook.add(
        SetupSlot::DiscoveryBlacklist, "discovery blacklist", [&discovery](SetupContext&) -> Result<void> {
            // Reading the settings can take a while; the hook goes on at once and nothing waits for the list.
            ipc::Runtime::instance().spawn([&discovery] {
                auto loaded = ipc::Runtime::instance().run_here("discovery blacklist", [&]() -> Result<void> {
                    discovery.load_blacklist();
                    return {};
                });
                if (!loaded)
                    report(loaded.error().message);
            });
            return {};
        });
    auto& seeding_host = services.host;
    hook.add(SetupSlot::ExampleSeeding, "example seeding",
        [&seeding_host, &settings](SetupContext& context) -> Result<void> {
            if (!context.options.primary_instance)
                return {};
            if (auto seeded = seed_examples_once(seeding_host, seeding_host, settings); !seeded)
                report("example presets seed failed: " + seeded.error().message);
            return {};
        });
    auto& providers = services.providers;
    hook.add(SetupSlot::GatewayOverride, "file gateway override",
        [&providers, &settings](SetupContext&) -> Result<void> {
            providers::apply_gateway_url_setting(providers, settings);
            return {};
        });
    auto& knowledge_address = services.knowledge_address;
    hook.add(SetupSlot::KnowledgeOverrides, "knowledge service overrides",
        [&knowledge_address, &settings](SetupContext&) -> Result<void> {
            knowledge_service::apply_address_settings(knowledge_address, settings);
            return {};
        });
    auto* trash = services.trash;
    hook.add(SetupSlot::WorkingNames, "working names", [trash](SetupContext&) -> Result<void> {
        // Each folder named in a journal is read once; the hook goes on at once.
        ipc::Runtime::instance().spawn([trash] {
            auto swept = ipc::Runtime::run_here("working names", [trash]() -> Result<void> {
                file_ops::sweep_working_names(trash);
                return {};
            });
            if (!swept)
                report(swept.error().message);
        });
        return {};
    });
    auto& extensions = services.extensions;
    hook.add(SetupSlot::ExtensionHost, "extension host", [&extensions](SetupContext&) -> Result<void> {
        extension_host::load_extension_host_at_startup(extensions);
        return {};
    });
    auto& dependencies = services.dependencies;
    hook.add(SetupSlot::ManagedDependencies, "managed dependencies",
        [&dependencies](SetupContext&) -> Result<void> {
            // The reconcile may start sidecars and wait on them; the hook goes on at once.
            auto folder = resolve_app_config_dir();
            if (!folder)
                return {};
            ipc::Runtime::instance().spawn([&dependencies, folder = *folder] {
                auto done
                    = ipc::Runtime::instance().run_here("managed startup reconcile", [&]() -> Result<void> {
                          managed_dependency::managed_startup_reconcile(dependencies, folder);
                          return {};
                      });
                if (!done)
                    report(done.error().message);
            });
            return {};
        });
    hook.add(SetupSlot::AddFavorite, "add favorite", [](SetupContext& context) -> Result<void> {
        auto const& path = *context.options.add_favorite;
        report(favorites::handoff_report(path, favorites::add_favorite_from_handoff(path)));
        return {};
    });
}

} // namespace qf::app
