#include "extension_host/pack_uninstall.h"

#include "common/process.h"
#include "common/text.h"
#include "extension_host/config_overlay.h"
#include "extension_host/detail/pack_files.h"
#include "extension_host/host.h"
#include "extension_host/pack_folders.h"
#include "extension_host/pack_state.h"

#include <chrono>
#include <optional>
#include <set>

namespace qf::extension_host {

namespace fs = std::filesystem;

using detail::missing;
using detail::pid_text;
using detail::rename_path;
using detail::report;

Result<void> uninstall_pack(ExtensionHost const& host, std::string const& id)
{
    auto host_dir = QF_TRY(host.registry.dir());
    if (!is_valid_pack_id(id))
        return Error { invalid_pack_id_message(id) };
    auto const& current = host.dependencies;
    // The stopped process lets go of the pack's files only when it has ended.
    if (auto stopped = current.stop_pack_process ? current.stop_pack_process(host_dir, id) : std::nullopt)
        if (!process::wait_until_ended(*stopped, std::chrono::seconds(10)))
            report("the process of pack '" + id + "' has not ended yet; its files are removed all the same");
    auto packs_folder = host_dir / "feature-packs";
    // The folder removed is the one registered for this id; a folder that another pack is registered
    // with is never touched.
    auto folder = packs_folder / id;
    bool foreign = false;
    host.registry.with_statuses([&](StatusMap& statuses) {
        auto own = statuses.find(id);
        if (own != statuses.end()) {
            auto registered = path_from_utf8(own->second.install_path);
            if (registered.parent_path() == packs_folder
                && !path_to_utf8(registered.filename()).starts_with("."))
                folder = registered;
        }
        for (auto const& [other, status] : statuses)
            if (other != id && path_from_utf8(status.install_path) == folder)
                foreign = true;
    });
    // The values of the pack's settings stay for a reinstall: its keys are noted before anything goes, so
    // that a kill later on cannot lose them (while the pack is installed the note is not read), and an
    // uninstall that cannot note them changes nothing.
    std::optional<std::set<std::string>> setting_keys;
    host.registry.with_contributions([&](ContributionsMap& contributions) {
        auto found = contributions.find(id);
        if (found == contributions.end())
            return;
        setting_keys.emplace();
        for (auto const& row : found->second.config)
            setting_keys->insert(effective_setting_key(id, row));
    });
    if (setting_keys)
        QF_TRY_VOID(remember_uninstalled_settings(packs_folder, id, *setting_keys));
    // The folder first leaves the loader's sight in one rename; only then is the state entry dropped and
    // the folder deleted under its working name. A kill at any point leaves either the whole pack or none
    // (the next load finishes a deletion it finds).
    std::optional<fs::path> removing;
    if (!foreign && !missing(folder)) {
        auto working = packs_folder / ("." + id + ".removing-" + pid_text());
        QF_TRY_VOID(remove_path_if_exists(working));
        if (auto moved = rename_path(folder, working); !moved)
            return Error { "Failed to remove directory " + path_to_utf8(folder) + ": "
                + moved.error().message };
        removing = working;
    }
    {
        auto lock = lock_pack_state(packs_folder);
        auto state = QF_TRY(read_pack_state_for_change(host.registry, packs_folder));
        if (state.enabled.erase(id) > 0)
            QF_TRY_VOID(write_pack_state(packs_folder, state));
    }
    host.registry.with_statuses([&](StatusMap& statuses) { statuses.erase(id); });
    host.registry.with_contributions([&](ContributionsMap& contributions) { contributions.erase(id); });
    if (current.unregister_pack) {
        if (auto removed = current.unregister_pack(host_dir, id); !removed)
            report("managed_dependency unregister for pack '" + id + "' failed: " + removed.error().message);
    }
    sync_config_overlay(host.registry, host.settings);
    // What cannot be deleted now stays under the working name, which the next load deletes.
    if (removing)
        QF_TRY_VOID(remove_path_if_exists(*removing));
    return {};
}

} // namespace qf::extension_host
