#pragma once

// The registry of built-in backends (rclone first, then the browser stub that points to the gateway),
// keyed by lower-cased id. Built once by its owner; read from many threads.

#include "common/result.h"
#include "providers/records.h"

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

namespace qf::providers {

inline constexpr char const* GATEWAY_HINT
    = "浏览器书签由 zolt-file 网关提供。请启动网关（默认 http://127.0.0.1:18787）后重试。";

class BrowserStubProvider final : public Provider {
public:
    BrowserStubProvider();
    BackendInfo info() const override;
    Result<ProviderListing> list(ProviderUri const& uri) const override;
    Result<ProviderStatResult> stat(ProviderUri const& uri) const override;
    Result<GatewayResolveResult> resolve(ProviderUri const& uri) const override;
};

class ProviderRegistry {
public:
    Result<void> register_provider(std::shared_ptr<Provider const> provider);
    // Sorted by id (bytewise). The providers' info runs outside the lock.
    std::vector<BackendInfo> backend_infos() const;
    bool is_registered_backend(std::string const& id) const;
    // "Unknown provider backend: {}" with the lower-cased id.
    Result<std::shared_ptr<Provider const>> lookup_provider(std::string const& id) const;

private:
    mutable std::shared_mutex m_mutex; // Guards m_providers.
    std::map<std::string, std::shared_ptr<Provider const>> m_providers;
};

} // namespace qf::providers
