#pragma once

// Subsystems that keep a setting in memory register here; after a saved settings_set the settings
// subsystem calls the hooks of the keys the patch named, in this order: discovery exclusion list, projects
// root, gateway address, knowledge-service address and token. A key without a hook does nothing. Hooks run
// outside the store's lock and report nothing; a hook that throws is ignored.

#include <functional>
#include <optional>
#include <string>

namespace qf::settings {

// `core.discoveryBlacklist` was in the patch: reload the exclusion list through the store.
void register_discovery_blacklist_hook(std::function<void()> hook);
// `core.projectsRoot` was in the patch: refresh the projects index.
void register_projects_root_hook(std::function<void()> hook);
// `power.zoltGatewayUrl` was in the patch: the patch's string, or nullopt for any other value.
void register_gateway_url_hook(std::function<void(std::optional<std::string> const& url)> hook);
// `power.zoltKnowledgeServiceUrl` or `power.zoltKnowledgeServiceToken` was in the patch: both saved values,
// each when it is a string.
void register_knowledge_service_hook(
    std::function<void(std::optional<std::string> const& url, std::optional<std::string> const& token)> hook);

// Tests only: forgets every registered hook.
void clear_pushed_key_hooks();

struct PushedKeys {
    bool discovery_blacklist { false };
    bool projects_root { false };
    bool gateway_url { false };
    std::optional<std::string> gateway_url_text;
    bool knowledge_service { false };
};

// Runs the hooks of the noted keys; url and token are the saved knowledge-service values.
void run_pushed_key_hooks(PushedKeys const& keys, std::optional<std::string> const& knowledge_url,
    std::optional<std::string> const& knowledge_token);

} // namespace qf::settings
