#pragma once

// Subsystems that keep a setting in memory register a function for the keys they care about; after a
// saved settings_set the settings subsystem calls, in registration order, each function one of whose keys
// the patch named (once, however many of its keys were named). Functions run outside the store's lock and
// report nothing; one that throws is ignored.

#include "common/json.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qf::settings {

struct SavedSettings {
    std::map<std::string, Json> const& patch; // the values as the patch gave them
    std::map<std::string, Json> const& saved; // every saved value, normalised
};

// Calls fn after every saved patch that names one of keys.
void on_settings_saved(std::vector<std::string> keys, std::function<void(SavedSettings const&)> fn);
inline void on_setting_saved(std::string key, std::function<void(SavedSettings const&)> fn)
{
    on_settings_saved({ std::move(key) }, std::move(fn));
}

// Shorthands for the consumers that keep an address in memory.
// `power.zoltGatewayUrl` was in the patch: the patch's string, or nullopt for any other value.
void register_gateway_url_hook(std::function<void(std::optional<std::string> const& url)> hook);
// `power.zoltKnowledgeServiceUrl` or `power.zoltKnowledgeServiceToken` was in the patch: both saved values,
// each when it is a string.
void register_knowledge_service_hook(
    std::function<void(std::optional<std::string> const& url, std::optional<std::string> const& token)> hook);

// Tests only: forgets every registered function.
void clear_pushed_key_hooks();

// Runs the functions of the keys the patch named; saved is the document's values after the save.
void run_saved_hooks(std::map<std::string, Json> const& patch, std::map<std::string, Json> const& saved);

} // namespace qf::settings
