#include "extension_host/pack_load.h"

#include "common/file_io.h"
#include "common/json_store.h"
#include "common/text.h"
#include "extension_host/config_overlay.h"
#include "extension_host/detail/pack_files.h"
#include "extension_host/host.h"
#include "extension_host/pack_folders.h"
#include "extension_host/pack_state.h"

namespace qf::extension_host {

namespace fs = std::filesystem;

using detail::declares_service;
using detail::is_dir_followed;
using detail::is_enabled_in;
using detail::report;
using detail::state_path;

namespace {

// The state a load starts from. A file that does not parse is looked at again under the lock (a writer of
// an older version may be between its steps) and rebuilt when it still does not.
Result<PackStateFile> state_for_load(PackRegistry& registry, fs::path const& packs_folder)
{
    auto state = read_pack_state(packs_folder);
    if (state)
        return state;
    auto lock = lock_pack_state(packs_folder);
    return read_pack_state_for_change(registry, packs_folder);
}

void report_repair(std::string const& id, Error const& error)
{
    report("managed_dependency repair for pack '" + id + "' failed: " + error.message);
}

// A pack that declares a sidecar has a dependency record exactly while it is enabled. Enabling and
// disabling keep the pair under the state lock in an order that a kill can only leave as a record of a pack
// that is not enabled; the load deletes such a record, and makes the missing record of an enabled pack
// (left by an older version or a failed registration), the feed asked outside the lock.
void repair_dependency_records(ExtensionHost const& host, fs::path const& config_folder)
{
    auto const& hooks = host.dependencies;
    if (!hooks.packs_with_records || !hooks.register_pack || !hooks.unregister_pack)
        return;
    std::vector<PackStatus> services;
    host.registry.with_both_registries([&](StatusMap& statuses, ContributionsMap& contributions) {
        for (auto const& [id, status] : statuses) {
            auto found = contributions.find(id);
            if (found != contributions.end() && declares_service(status, found->second))
                services.push_back(status);
        }
    });
    if (services.empty())
        return;
    auto packs_folder = config_folder / "feature-packs";
    std::vector<PackStatus> unrecorded;
    {
        auto lock = lock_pack_state(packs_folder);
        auto state = read_pack_state(packs_folder);
        auto recorded = state ? hooks.packs_with_records(config_folder) : state.error();
        if (!recorded) {
            report("managed_dependency repair failed: " + recorded.error().message);
            return;
        }
        for (auto const& status : services) {
            bool enabled = is_enabled_in(*state, status.id);
            if (!enabled && recorded->contains(status.id)) {
                if (auto removed = hooks.unregister_pack(config_folder, status.id); !removed)
                    report_repair(status.id, removed.error());
            } else if (enabled && !recorded->contains(status.id)) {
                unrecorded.push_back(status);
            }
        }
    }
    for (auto status : unrecorded) {
        status.state = PackState::Enabled;
        auto plan = hooks.plan_pack ? hooks.plan_pack(config_folder, status) : PackDependencyPlan {};
        auto lock = lock_pack_state(packs_folder);
        // Another process may have switched the pack meanwhile.
        auto state = read_pack_state(packs_folder);
        auto recorded = state ? hooks.packs_with_records(config_folder) : state.error();
        if (!recorded) {
            report_repair(status.id, recorded.error());
            continue;
        }
        if (!is_enabled_in(*state, status.id) || recorded->contains(status.id))
            continue;
        if (auto registered = hooks.register_pack(config_folder, status, plan); !registered)
            report_repair(status.id, registered.error());
    }
}

} // namespace

void load_from_disk(ExtensionHost const& host, fs::path const& config_folder)
{
    host.registry.set_dir(config_folder);
    auto packs_folder = config_folder / "feature-packs";
    clear_stale_working_names(packs_folder);
    auto run = [&]() -> Result<void> {
        // A pack that an older installer let take the state file's place is moved aside, so that the
        // other packs load again; it is then listed as a crashed pack, which the user can uninstall.
        std::error_code ec;
        auto state_file = state_path(packs_folder);
        if (fs::symlink_status(state_file, ec).type() == fs::file_type::directory
            && fs::symlink_status(state_file / "pack.json", ec).type() == fs::file_type::regular) {
            if (auto aside = keep_aside(state_file); !aside)
                report("extension host: " + aside.error().message);
        }
        auto state = QF_TRY(state_for_load(host.registry, packs_folder));
        StatusMap statuses;
        ContributionsMap contributions;
        if (is_dir_followed(packs_folder)) {
            auto entries = QF_TRY(folder_entries(packs_folder,
                "Failed to read feature-packs directory: ", "Failed to read feature-packs entry: "));
            for (auto const& path : entries) {
                if (!is_dir_followed(path))
                    continue;
                auto folder_name = path_to_utf8(path.filename());
                if (folder_name.starts_with(".") || holds_only_kept_files(host, path, folder_name))
                    continue;
                auto manifest = read_pack_manifest(path);
                Result<std::vector<PackPermission>> permissions = Error { "" };
                if (manifest)
                    permissions = validate_pack_permissions(*manifest);
                if (manifest && permissions) {
                    PackStatus status;
                    status.id = manifest->id;
                    status.name = manifest->name;
                    status.version = manifest->version;
                    status.permissions = *permissions;
                    status.install_path = path_to_utf8(path);
                    auto recorded = state.enabled.find(manifest->id);
                    status.state = recorded == state.enabled.end()
                        ? PackState::Installed
                        : (recorded->second ? PackState::Enabled : PackState::Disabled);
                    statuses[manifest->id] = std::move(status);
                    contributions[manifest->id] = std::move(manifest->contributions);
                } else {
                    PackStatus status;
                    status.id = folder_name;
                    status.name = folder_name;
                    status.state = PackState::Crashed;
                    status.install_path = path_to_utf8(path);
                    status.last_error = manifest ? permissions.error().message : manifest.error().message;
                    statuses[folder_name] = std::move(status);
                }
            }
        }
        host.registry.with_statuses([&](StatusMap& registry) { registry = std::move(statuses); });
        host.registry.with_contributions(
            [&](ContributionsMap& registry) { registry = std::move(contributions); });
        std::vector<std::string> installed;
        host.registry.with_statuses([&](StatusMap& registry) {
            for (auto const& [id, status] : registry)
                installed.push_back(id);
        });
        if (auto const& prune = host.dependencies.prune_orphans) {
            if (auto pruned = prune(config_folder, installed); !pruned)
                report("managed_dependency prune_orphans failed: " + pruned.error().message);
        }
        repair_dependency_records(host, config_folder);
        sync_config_overlay(host.registry, host.settings);
        return {};
    };
    if (auto loaded = run(); !loaded)
        report("extension host load_from_disk failed: " + loaded.error().message);
}

} // namespace qf::extension_host
