#pragma once

// The functions that follow saved settings. Subsystems that keep a setting in memory add a function for
// the keys they care about to the list the composition root owns and hands to the settings commands;
// after a saved settings_set the list calls, in the order they were added, each function one of whose keys
// the patch named (once, however many of its keys were named). Functions run outside the store's lock and
// report nothing; one that throws is ignored.

#include "common/json.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qf::settings {

struct SavedSettings {
    std::map<std::string, Json> const& patch; // the values as the patch gave them
    std::map<std::string, Json> const& saved; // every saved value, normalised
};

class SettingsListeners {
public:
    // Calls fn after every saved patch that names one of keys.
    void on_saved(std::vector<std::string> keys, std::function<void(SavedSettings const&)> fn);
    void on_saved(std::string key, std::function<void(SavedSettings const&)> fn)
    {
        on_saved(std::vector<std::string> { std::move(key) }, std::move(fn));
    }

    // Shorthands for the consumers that keep an address in memory.
    // `power.zoltGatewayUrl` was in the patch: the patch's string, or nullopt for any other value.
    void on_gateway_url(std::function<void(std::optional<std::string> const& url)> fn);
    // `power.zoltKnowledgeServiceUrl` or `power.zoltKnowledgeServiceToken` was in the patch: both saved
    // values, each when it is a string.
    void on_knowledge_service(
        std::function<void(std::optional<std::string> const& url, std::optional<std::string> const& token)>
            fn);

    // Runs the functions of the keys the patch named; saved is the document's values after the save.
    void notify(std::map<std::string, Json> const& patch, std::map<std::string, Json> const& saved) const;

private:
    struct Listener {
        std::vector<std::string> keys;
        std::function<void(SavedSettings const&)> fn;
    };
    mutable std::mutex m_mutex; // Guards m_list.
    std::vector<Listener> m_list;
};

} // namespace qf::settings
