/*
 * Keeps a list of functions with the setting keys they follow and calls the matching ones after a
 * save. The shorthands wrap their function in one that extracts strings, then register it through
 * on_saved. notify works on a copy of the list, taken under the mutex and called outside it.
 */
#include "settings/pushed_keys.h"

#include "common/json_full.h"

namespace qf::settings {

namespace {

std::optional<std::string> string_of(std::map<std::string, Json> const& values, std::string const& key)
{
    auto it = values.find(key);
    if (it == values.end() || !it->second.is_string())
        return std::nullopt;
    return it->second.get<std::string>();
}

} // namespace

void SettingsListeners::on_saved(std::vector<std::string> keys, std::function<void(SavedSettings const&)> fn)
{
    std::scoped_lock lock(m_mutex);
    m_list.push_back({ std::move(keys), std::move(fn) });
}

void SettingsListeners::on_gateway_url(std::function<void(std::optional<std::string> const&)> fn)
{
    // Reads the patch, not the saved values, so a null or a number in the patch arrives as
    // nullopt.
    on_saved("power.zoltGatewayUrl", [fn = std::move(fn)](SavedSettings const& settings) {
        fn(string_of(settings.patch, "power.zoltGatewayUrl"));
    });
}

void SettingsListeners::on_knowledge_service(
    std::function<void(std::optional<std::string> const&, std::optional<std::string> const&)> fn)
{
    on_saved(std::vector<std::string> { "power.zoltKnowledgeServiceUrl", "power.zoltKnowledgeServiceToken" },
        [fn = std::move(fn)](SavedSettings const& settings) {
            // Reads the saved values because a patch may name just one of the two; the other still
            // arrives with its current value.
            fn(string_of(settings.saved, "power.zoltKnowledgeServiceUrl"),
                string_of(settings.saved, "power.zoltKnowledgeServiceToken"));
        });
}

void SettingsListeners::notify(
    std::map<std::string, Json> const& patch, std::map<std::string, Json> const& saved) const
{
    std::vector<Listener> list;
    {
        // A copy, so a function may add listeners or read settings without deadlocking.
        std::scoped_lock lock(m_mutex);
        // A function added during this run is first called by the next notify.
        list = m_list;
    }
    // Holds references to the caller's maps, so a function must copy whatever it keeps beyond its
    // call.
    SavedSettings settings { patch, saved };
    for (auto const& listener : list) {
        bool named = false;
        for (auto const& key : listener.keys)
            named = named || patch.contains(key);
        if (!named)
            continue;
        try {
            listener.fn(settings);
        } catch (...) {
            // A failing neighbour keeps its previous state; settings_set still answers.
        }
    }
}

} // namespace qf::settings
