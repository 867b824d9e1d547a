#include "settings/pushed_keys.h"

#include <mutex>
#include <vector>

namespace qf::settings {

namespace {

struct Hooks {
    std::mutex mutex; // Guards the lists.
    std::vector<std::function<void()>> discovery_blacklist;
    std::vector<std::function<void()>> projects_root;
    std::vector<std::function<void(std::optional<std::string> const&)>> gateway_url;
    std::vector<std::function<void(std::optional<std::string> const&, std::optional<std::string> const&)>>
        knowledge_service;
};

Hooks& hooks()
{
    static Hooks instance;
    return instance;
}

template<class List, class... Args> void run_all(List const& list, Args const&... args)
{
    for (auto const& hook : list) {
        try {
            hook(args...);
        } catch (...) {
            // A failing neighbour keeps its previous state; settings_set still answers.
        }
    }
}

template<class T> std::vector<T> copy_of(std::vector<T> const& list)
{
    std::scoped_lock lock(hooks().mutex);
    return list;
}

} // namespace

void register_discovery_blacklist_hook(std::function<void()> hook)
{
    std::scoped_lock lock(hooks().mutex);
    hooks().discovery_blacklist.push_back(std::move(hook));
}

void register_projects_root_hook(std::function<void()> hook)
{
    std::scoped_lock lock(hooks().mutex);
    hooks().projects_root.push_back(std::move(hook));
}

void register_gateway_url_hook(std::function<void(std::optional<std::string> const&)> hook)
{
    std::scoped_lock lock(hooks().mutex);
    hooks().gateway_url.push_back(std::move(hook));
}

void register_knowledge_service_hook(
    std::function<void(std::optional<std::string> const&, std::optional<std::string> const&)> hook)
{
    std::scoped_lock lock(hooks().mutex);
    hooks().knowledge_service.push_back(std::move(hook));
}

void clear_pushed_key_hooks()
{
    std::scoped_lock lock(hooks().mutex);
    hooks().discovery_blacklist.clear();
    hooks().projects_root.clear();
    hooks().gateway_url.clear();
    hooks().knowledge_service.clear();
}

void run_pushed_key_hooks(PushedKeys const& keys, std::optional<std::string> const& knowledge_url,
    std::optional<std::string> const& knowledge_token)
{
    // Copies, so a hook may register or read settings without deadlocking.
    if (keys.discovery_blacklist)
        run_all(copy_of(hooks().discovery_blacklist));
    if (keys.projects_root)
        run_all(copy_of(hooks().projects_root));
    if (keys.gateway_url)
        run_all(copy_of(hooks().gateway_url), keys.gateway_url_text);
    if (keys.knowledge_service)
        run_all(copy_of(hooks().knowledge_service), knowledge_url, knowledge_token);
}

} // namespace qf::settings
