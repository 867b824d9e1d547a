#include "extension_host/registry.h"

#include <algorithm>
#include <mutex>

namespace qf::extension_host {

namespace {

struct HostState {
    std::mutex dir_mutex; // Guards dir.
    std::optional<std::filesystem::path> dir;
    std::mutex status_mutex; // Guards statuses; taken before contributions_mutex.
    StatusMap statuses;
    std::mutex contributions_mutex; // Guards contributions.
    ContributionsMap contributions;
};

HostState& host()
{
    static HostState state;
    return state;
}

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
    return "installed";
}

Result<std::filesystem::path> extension_host_dir()
{
    auto& state = host();
    std::scoped_lock lock(state.dir_mutex);
    if (!state.dir)
        return Error { "Feature Pack host has not loaded app data directory" };
    return *state.dir;
}

void set_extension_host_dir(std::filesystem::path folder)
{
    auto& state = host();
    std::scoped_lock lock(state.dir_mutex);
    state.dir = std::move(folder);
}

std::vector<PackStatus> list_pack_statuses()
{
    std::vector<PackStatus> out;
    with_statuses([&](StatusMap& statuses) {
        for (auto const& [id, status] : statuses)
            out.push_back(status);
    });
    std::stable_sort(
        out.begin(), out.end(), [](auto const& a, auto const& b) { return less_bytes(a.id, b.id); });
    return out;
}

void with_statuses(std::function<void(StatusMap&)> const& fn)
{
    auto& state = host();
    std::scoped_lock lock(state.status_mutex);
    fn(state.statuses);
}

void with_contributions(std::function<void(ContributionsMap&)> const& fn)
{
    auto& state = host();
    std::scoped_lock lock(state.contributions_mutex);
    fn(state.contributions);
}

void with_both_registries(std::function<void(StatusMap&, ContributionsMap&)> const& fn)
{
    auto& state = host();
    std::scoped_lock status_lock(state.status_mutex);
    std::scoped_lock contributions_lock(state.contributions_mutex);
    fn(state.statuses, state.contributions);
}

FeaturePackContributions snapshot_enabled_contributions()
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
            for (auto config : pack.config) {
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

HostCounts host_counts()
{
    HostCounts counts;
    with_statuses([&](StatusMap& statuses) {
        counts.installed = statuses.size();
        for (auto const& [id, status] : statuses) {
            counts.enabled += status.state == PackState::Enabled;
            counts.crashed += status.state == PackState::Crashed;
        }
    });
    return counts;
}

void reset_extension_host_for_tests()
{
    auto& state = host();
    {
        std::scoped_lock lock(state.dir_mutex);
        state.dir.reset();
    }
    with_both_registries([](StatusMap& statuses, ContributionsMap& contributions) {
        statuses.clear();
        contributions.clear();
    });
}

} // namespace qf::extension_host
