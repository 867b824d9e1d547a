#include "settings/pushed_keys.h"

#include "common/json_full.h"

#include <mutex>

namespace qf::settings {

namespace {

struct Hook {
    std::vector<std::string> keys;
    std::function<void(SavedSettings const&)> fn;
};

struct Hooks {
    std::mutex mutex; // Guards list.
    std::vector<Hook> list;
};

Hooks& hooks()
{
    static Hooks instance;
    return instance;
}

std::optional<std::string> string_of(std::map<std::string, Json> const& values, std::string const& key)
{
    auto it = values.find(key);
    if (it == values.end() || !it->second.is_string())
        return std::nullopt;
    return it->second.get<std::string>();
}

} // namespace

void on_settings_saved(std::vector<std::string> keys, std::function<void(SavedSettings const&)> fn)
{
    std::scoped_lock lock(hooks().mutex);
    hooks().list.push_back({ std::move(keys), std::move(fn) });
}

void register_gateway_url_hook(std::function<void(std::optional<std::string> const&)> hook)
{
    on_setting_saved("power.zoltGatewayUrl", [hook = std::move(hook)](SavedSettings const& settings) {
        hook(string_of(settings.patch, "power.zoltGatewayUrl"));
    });
}

void register_knowledge_service_hook(
    std::function<void(std::optional<std::string> const&, std::optional<std::string> const&)> hook)
{
    on_settings_saved({ "power.zoltKnowledgeServiceUrl", "power.zoltKnowledgeServiceToken" },
        [hook = std::move(hook)](SavedSettings const& settings) {
            hook(string_of(settings.saved, "power.zoltKnowledgeServiceUrl"),
                string_of(settings.saved, "power.zoltKnowledgeServiceToken"));
        });
}

void clear_pushed_key_hooks()
{
    std::scoped_lock lock(hooks().mutex);
    hooks().list.clear();
}

void run_saved_hooks(std::map<std::string, Json> const& patch, std::map<std::string, Json> const& saved)
{
    std::vector<Hook> list;
    {
        // A copy, so a function may register or read settings without deadlocking.
        std::scoped_lock lock(hooks().mutex);
        list = hooks().list;
    }
    SavedSettings settings { patch, saved };
    for (auto const& hook : list) {
        bool named = false;
        for (auto const& key : hook.keys)
            named = named || patch.contains(key);
        if (!named)
            continue;
        try {
            hook.fn(settings);
        } catch (...) {
            // A failing neighbour keeps its previous state; settings_set still answers.
        }
    }
}

} // namespace qf::settings
