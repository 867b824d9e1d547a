/*
 * Keeps the pack tables in memory and lets other code reach them through callbacks that run while
 * the matching mutex is held. Installers and the uninstaller change the maps in place this way,
 * while listings, counts and the snapshot leave as copies that need no lock afterwards. A callback
 * must not call a method that takes a mutex it already runs under, since std::mutex is not
 * recursive, and must not keep the map reference after it returns.
 */
#include "extension_host/registry.h"

#include <algorithm>
#include <mutex>

namespace qf::extension_host {

namespace {

// std::string compares chars as unsigned bytes, whatever the locale: "Z" sorts before "a", and
// UTF-8 letters beyond ASCII sort after both.
bool less_bytes(std::string const& a, std::string const& b) { return a < b; }

} // namespace

std::string_view pack_state_name(PackState state)
{
    switch (state) {
    case PackState::Installed:
        return "installed";
    case PackState::Enabled:
        return "enabled";
    case PackState::Disabled:
        return "disabled";
    case PackState::Crashed:
        return "crashed";
    }
    // Reached only by a value outside the four enumerators.
    return "installed";
}

Result<std::filesystem::path> PackRegistry::dir() const
{
    std::scoped_lock lock(m_dir_mutex);
    if (!m_dir)
        return Error { "Feature Pack host has not loaded app data directory" };
    // A copy, so the path stays usable after the lock is released, even if set_dir runs meanwhile.
    return *m_dir;
}

void PackRegistry::set_dir(std::filesystem::path folder)
{
    std::scoped_lock lock(m_dir_mutex);
    m_dir = std::move(folder);
}

std::vector<PackStatus> PackRegistry::list_pack_statuses()
{
    std::vector<PackStatus> out;
    with_statuses([&](StatusMap& statuses) {
        for (auto const& [id, status] : statuses)
            out.push_back(status);
    });
    // The map is ordered by its key, but this order follows the id inside each status; equal ids
    // keep their key order.
    std::stable_sort(
        out.begin(), out.end(), [](auto const& a, auto const& b) { return less_bytes(a.id, b.id); });
    return out;
}

void PackRegistry::with_statuses(std::function<void(StatusMap&)> const& fn)
{
    std::scoped_lock lock(m_status_mutex);
    fn(m_statuses);
}

void PackRegistry::with_contributions(std::function<void(ContributionsMap&)> const& fn)
{
    std::scoped_lock lock(m_contributions_mutex);
    fn(m_contributions);
}

void PackRegistry::with_both_registries(std::function<void(StatusMap&, ContributionsMap&)> const& fn)
{
    std::scoped_lock status_lock(m_status_mutex);
    std::scoped_lock contributions_lock(m_contributions_mutex);
    fn(m_statuses, m_contributions);
}

FeaturePackContributions PackRegistry::snapshot_enabled_contributions()
{
    FeaturePackContributions out;
    with_both_registries([&](StatusMap& statuses, ContributionsMap& contributions) {
        for (auto const& [id, status] : statuses) {
            if (status.state != PackState::Enabled)
                continue;
            auto found = contributions.find(id);
            if (found == contributions.end())
                continue;
            auto const& pack = found->second;
            out.side_nav.insert(out.side_nav.end(), pack.side_nav.begin(), pack.side_nav.end());
            out.routes.insert(out.routes.end(), pack.routes.begin(), pack.routes.end());
            out.commands.insert(out.commands.end(), pack.commands.begin(), pack.commands.end());
            out.sidecars.insert(out.sidecars.end(), pack.sidecars.begin(), pack.sidecars.end());
            // Copied by value, so stamping the pack identity leaves the registry's own rows as
            // they were.
            for (auto config : pack.config) {
                // Computed from the row before its key is overwritten; uninstall_pack derives the
                // keys it remembers from the same function.
                config.setting_key = effective_setting_key(id, config);
                config.pack_id = id;
                config.pack_name = status.name;
                out.config.push_back(std::move(config));
            }
            for (auto entry : pack.search) {
                entry.pack_id = id;
                entry.pack_name = status.name;
                out.search.push_back(std::move(entry));
            }
            for (auto section : pack.extensions_sections) {
                section.pack_id = id;
                out.extensions_sections.push_back(std::move(section));
            }
        }
    });
    // Sorting needs no lock because out is a local copy. Rows (10, "b"), (10, "a"), (5, "z")
    // become z, a, b; full ties stay in pack id order.
    std::stable_sort(out.side_nav.begin(), out.side_nav.end(), [](auto const& a, auto const& b) {
        return a.order != b.order ? a.order < b.order : less_bytes(a.id, b.id);
    });
    std::stable_sort(out.config.begin(), out.config.end(), [](auto const& a, auto const& b) {
        return a.order != b.order ? a.order < b.order : less_bytes(a.id, b.id);
    });
    std::stable_sort(out.search.begin(), out.search.end(), [](auto const& a, auto const& b) {
        return a.id != b.id ? less_bytes(a.id, b.id) : less_bytes(a.route, b.route);
    });
    return out;
}

HostCounts PackRegistry::host_counts()
{
    HostCounts counts;
    with_statuses([&](StatusMap& statuses) {
        counts.installed = statuses.size();
        for (auto const& [id, status] : statuses) {
            // Adds 0 or 1. Installed counts every status, so enabled plus crashed can be less than
            // it.
            counts.enabled += status.state == PackState::Enabled;
            counts.crashed += status.state == PackState::Crashed;
        }
    });
    return counts;
}

} // namespace qf::extension_host
