/*
 * Puts two search backends behind the DiscoveryEngine interface and picks one of them. Each engine
 * only forwards: one to the Everything client functions, the other to the host's native search,
 * whose results it converts to the discovery types. Neither caches anything, so availability is
 * asked again on each status call.
 */
#include "discovery/engines.h"

#include "platform/paths.h"
#include "platform/platform_adapter.h"

namespace qf::discovery {

char const* engine_display_name(DiscoveryEngineKind kind)
{
    switch (kind) {
    case DiscoveryEngineKind::Everything:
        return "Everything";
    case DiscoveryEngineKind::Spotlight:
        return "Spotlight";
    case DiscoveryEngineKind::FallbackIndex:
        return "Fallback index";
    case DiscoveryEngineKind::HostIndex:
        return "Host index";
    }
    // Reached only by a value outside the enumerators, for example one cast from a number.
    return "Everything";
}

namespace {

class EverythingEngine final : public DiscoveryEngine {
public:
    DiscoveryEngineKind kind() const override { return DiscoveryEngineKind::Everything; }
    EngineStatus status() const override { return everything_status(); }
    Result<DiscoveryPage> query(
        std::string const& text, std::uint32_t max_results, std::uint32_t offset) const override
    {
        return everything_ipc_query(text, max_results, offset);
    }
};

// Reports the Spotlight kind on whatever host it runs, so callers see "spotlight" even when
// another program does the searching. It keeps only a reference to the search.
class PlatformEngine final : public DiscoveryEngine {
public:
    explicit PlatformEngine(platform::NativeSearch const& search)
        : m_search(search)
    {
    }
    DiscoveryEngineKind kind() const override { return DiscoveryEngineKind::Spotlight; }
    EngineStatus status() const override
    {
        auto status = m_search.native_search_status();
        return { status.available, status.detail };
    }
    Result<DiscoveryPage> query(
        std::string const& text, std::uint32_t max_results, std::uint32_t offset) const override
    {
        // A native error returns from here unchanged, before a page is built.
        auto native = QF_TRY(m_search.native_search(text, max_results, offset));
        DiscoveryPage page;
        page.total_count = native.total_count;
        page.offset = native.offset;
        for (auto& hit : native.hits)
            page.hits.push_back({ std::move(hit.name), std::move(hit.path), hit.is_dir });
        return page;
    }

private:
    platform::NativeSearch const& m_search;
};

} // namespace

std::unique_ptr<DiscoveryEngine> make_everything_engine() { return std::make_unique<EverythingEngine>(); }

std::unique_ptr<DiscoveryEngine> make_platform_engine(platform::NativeSearch const& search)
{
    return std::make_unique<PlatformEngine>(search);
}

std::unique_ptr<DiscoveryEngine> choose_discovery_engine(platform::NativeSearch const& search)
{
    // An installed plocate is enough even when the host reports no global search; the platform
    // engine's status can then explain what is missing. The choice is made per call and not
    // remembered here.
    if (search.has_native_global_search() || platform::find_in_path("plocate"))
        return make_platform_engine(search);
    return make_everything_engine();
}

} // namespace qf::discovery
