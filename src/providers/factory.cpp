/*
 * Holds a bookmark backend that answers every call with the gateway hint, and the table in which
 * backends are found by id. The bookmark backend reports its failure inside the returned record,
 * so its Results are successes and callers have to look at the error field. The registry
 * lower-cases ids both on registration and on lookup, and hands out shared pointers, so a provider
 * stays usable after the lock is released.
 */
#include "providers/factory.h"

#include "common/text.h"

#include <mutex>

namespace qf::providers {

BrowserStubProvider::BrowserStubProvider()
    : Provider({ "browser", "Browser", "Browser bookmarks via zolt-file (Chrome/Edge first; no history)",
        { ProviderCapability::List, ProviderCapability::Stat, ProviderCapability::Resolve } })
{
}

BackendInfo BrowserStubProvider::info() const
{
    BackendInfo info = builtin_info();
    info.healthy = false;
    info.detail = GATEWAY_HINT;
    return info;
}

Result<ProviderListing> BrowserStubProvider::list(ProviderUri const& uri) const
{
    ProviderListing listing;
    listing.uri = format_provider_uri(uri);
    listing.backend = "browser";
    listing.error = GATEWAY_HINT;
    return listing;
}

Result<ProviderStatResult> BrowserStubProvider::stat(ProviderUri const& uri) const
{
    // The same folder entry named "browser" comes back whatever path is asked about; only the uri
    // differs.
    ProviderEntry entry;
    entry.name = "browser";
    entry.uri = format_provider_uri(uri);
    entry.is_dir = true;
    entry.is_file = false;
    ProviderStatResult result;
    result.entry = std::move(entry);
    result.error = GATEWAY_HINT;
    return result;
}

Result<GatewayResolveResult> BrowserStubProvider::resolve(ProviderUri const& uri) const
{
    GatewayResolveResult result;
    result.uri = format_provider_uri(uri);
    result.error = GATEWAY_HINT;
    return result;
}

Result<void> ProviderRegistry::register_provider(std::shared_ptr<Provider const> provider)
{
    // The provider must not be null. Reserved names are compared after lower-casing, so "Root" and
    // "LOCAL" are refused as well.
    auto key = ascii_lower(provider->id());
    if (key == "root")
        return Error { "backend id 'root' is reserved for the registry root listing" };
    if (key == "local")
        return Error { "Refusing to register 'local' as an extension provider; Kernel browse uses "
                       "NavigatorService (ADR 0001/0003)" };
    // The check and the insertion share one exclusive lock, so of two threads registering the same
    // new id exactly one succeeds.
    std::unique_lock lock(m_mutex);
    if (m_providers.contains(key))
        return Error { "Provider already registered: " + key };
    m_providers.emplace(std::move(key), std::move(provider));
    return {};
}

std::vector<BackendInfo> ProviderRegistry::backend_infos() const
{
    // The pointers are copied out first because info() can be slow: the rclone provider waits
    // there for a child process, and holding the lock that long would block registration.
    std::vector<std::shared_ptr<Provider const>> providers;
    {
        std::shared_lock lock(m_mutex);
        for (auto const& [key, provider] : m_providers)
            providers.push_back(provider); // the map is ordered by id already
    }
    std::vector<BackendInfo> infos;
    infos.reserve(providers.size());
    for (auto const& provider : providers)
        infos.push_back(provider->info());
    return infos;
}

bool ProviderRegistry::is_registered_backend(std::string const& id) const
{
    std::shared_lock lock(m_mutex);
    return m_providers.contains(ascii_lower(id));
}

Result<std::shared_ptr<Provider const>> ProviderRegistry::lookup_provider(std::string const& id) const
{
    auto key = ascii_lower(id);
    std::shared_lock lock(m_mutex);
    auto it = m_providers.find(key);
    if (it == m_providers.end())
        return Error { "Unknown provider backend: " + key };
    return it->second;
}

} // namespace qf::providers
