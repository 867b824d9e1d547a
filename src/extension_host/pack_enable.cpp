#include "extension_host/pack_enable.h"

#include "extension_host/config_overlay.h"
#include "extension_host/detail/pack_files.h"
#include "extension_host/host.h"
#include "extension_host/pack_state.h"

namespace qf::extension_host {

using detail::declares_service;
using detail::is_enabled_in;
using detail::report;

Result<void> set_pack_enabled(ExtensionHost const& host, std::string const& id, bool enabled)
{
    auto host_dir = QF_TRY(host.registry.dir());
    std::optional<PackStatus> current;
    host.registry.with_statuses([&](StatusMap& statuses) {
        if (auto found = statuses.find(id); found != statuses.end())
            current = found->second;
    });
    if (!current)
        return Error { "Unknown Feature Pack: " + id };
    std::string const no_manifest = "Feature Pack '" + id + "' has no valid manifest and cannot be enabled";
    bool has_contributions = false;
    bool service = false;
    host.registry.with_contributions([&](ContributionsMap& contributions) {
        auto found = contributions.find(id);
        has_contributions = found != contributions.end();
        service = has_contributions && declares_service(*current, found->second);
    });
    if (enabled && (current->last_error || !has_contributions))
        return Error { no_manifest };
    auto packs_folder = host_dir / "feature-packs";
    if (!is_valid_pack_id(id))
        return Error { invalid_pack_id_message(id) };

    auto const& hooks = host.dependencies;
    auto switched = *current;
    switched.state = enabled ? PackState::Enabled : PackState::Disabled;
    if (enabled)
        switched.last_error.reset();
    bool registers = service && enabled && hooks.register_pack;
    bool unregisters = service && !enabled && hooks.unregister_pack;
    // What the record will hold is asked of the feed before the lock is taken.
    auto plan = registers && hooks.plan_pack ? hooks.plan_pack(host_dir, switched) : PackDependencyPlan {};
    auto sync_failed = [&](Error const& error) {
        report("managed_dependency sync for pack '" + id + "' failed: " + error.message);
    };
    {
        // The state file and the pack's record change together under the state lock. Enabling writes the
        // record first and disabling deletes it last, so a kill between the two leaves at most a record of a
        // pack that is not enabled, which the next load deletes.
        auto lock = lock_pack_state(packs_folder);
        auto state = QF_TRY(read_pack_state_for_change(host.registry, packs_folder));
        bool was_enabled = is_enabled_in(state, id);
        bool registered = false;
        if (registers) {
            if (auto made = hooks.register_pack(host_dir, switched, plan); !made)
                sync_failed(made.error());
            else
                registered = true;
        }
        state.enabled[id] = enabled;
        if (auto written = write_pack_state(packs_folder, state); !written) {
            // A record made for a pack that the file does not list as enabled goes again.
            if (registered && !was_enabled && hooks.unregister_pack)
                (void)hooks.unregister_pack(host_dir, id);
            return written.error();
        }
        if (unregisters) {
            if (auto removed = hooks.unregister_pack(host_dir, id); !removed)
                sync_failed(removed.error());
        }
    }
    bool known = false;
    host.registry.with_statuses([&](StatusMap& statuses) {
        auto found = statuses.find(id);
        if (found == statuses.end())
            return;
        known = true;
        found->second.state = switched.state;
        if (enabled)
            found->second.last_error.reset();
    });
    if (!known)
        return Error { "Unknown Feature Pack: " + id };
    sync_config_overlay(host.registry, host.settings);
    return {};
}

} // namespace qf::extension_host
