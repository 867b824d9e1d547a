#include "providers/service.h"

#include "common/text.h"
#include "ipc/answers.h"
#include "providers/port_probe.h"

namespace qf::providers {

namespace {

using namespace std::chrono_literals;

// Short, because the health decides between gateway and registry: a gateway that has just started
// is noticed after at most this long.
constexpr auto HEALTH_TTL = 5s;
constexpr auto CATALOGUE_TTL = 600s;
constexpr auto LISTING_TTL = 600s;
// A listing that carries an error is retried after half a minute, where a good one is kept for ten
// minutes.
constexpr auto ERROR_LISTING_TTL = 30s;

// Ids can come from the gateway in any letter case, so "Search" and "search" have to count as the
// same backend.
bool backend_is(std::string const& id, char const* name) { return equals_ignore_ascii_case(id, name); }

// A gateway row that names the operating system's files or the search backend is not shown.
bool hidden_gateway_row(ProviderEntry const& entry)
{
    if (starts_with_ignore_ascii_case(entry.uri, "zolt://local"))
        return true;
    if (equals_ignore_ascii_case(entry.name, "local"))
        return true;
    // A row whose uri does not parse is not hidden by this test and stays in the listing.
    auto parsed = parse_provider_uri(entry.uri);
    return parsed && parsed->backend == "search";
}

bool is_http_url(std::string const& url) { return platform::parse_http_url(url).has_value(); }

// Shared by real requests and by the loopback check in file_gateway_health, so both failures read
// alike.
std::string gateway_request_failure(std::string const& url, std::string const& why)
{
    return "zolt-file gateway request failed (" + url + "): " + why;
}

// The type is tested first because get_ref throws on a value that is not a string.
bool is_http_address(Json const& value)
{
    return value.is_string() && is_http_url(value.get_ref<std::string const&>());
}

} // namespace

Json gateway_health_json(GatewayHealth const& health)
{
    Json out = Json::object();
    out["online"] = health.online;
    out["baseUrl"] = health.base_url;
    out["detail"] = ipc::optional_json(health.detail);
    // Null unless the count is known: a plain health check stores none, only a catalogue fetch
    // does.
    out["backendCount"] = health.backend_count ? Json(*health.backend_count) : Json(nullptr);
    return out;
}

Json preload_result_json(ProviderPreloadResult const& result)
{
    Json out = Json::object();
    out["uris"] = result.uris;
    // The size of the whole listing cache after the preload, not the number of listings this
    // preload added.
    out["cached"] = result.cached;
    out["skipped"] = result.skipped;
    out["errors"] = result.errors;
    return out;
}

std::optional<std::string> normalize_base_url(std::string_view text)
{
    std::string out(trim_unicode_space(text));
    while (!out.empty() && out.back() == '/')
        out.pop_back();
    if (out.empty())
        return std::nullopt;
    return out;
}

std::optional<std::string> listing_cache_key(ProviderUri const& uri)
{
    if (!uri.path.empty() && uri.path != "/")
        return std::nullopt;
    return "zolt://" + ascii_lower(uri.backend);
}

// Every option except the HTTP client gets a working default here, so the other methods call them
// without checking for an empty function.
ProviderService::ProviderService(ServiceOptions options)
    : m_options(std::move(options))
{
    QF_CHECK(m_options.http != nullptr, "a provider service needs an HTTP client");
    // A steady clock keeps the cache ages right when the system time is changed.
    if (!m_options.clock)
        m_options.clock = [] { return std::chrono::steady_clock::now(); };
    if (!m_options.env)
        m_options.env = process_env();
    if (!m_options.read_bool_setting)
        m_options.read_bool_setting = [](std::string const&, bool fallback) { return fallback; };
    // A failed search for the executable still yields a runner, which takes the error in place of
    // the path, so the registry can be built on a machine without rclone. The factory runs once,
    // on first use of the registry.
    if (!m_options.make_rclone_runner)
        m_options.make_rclone_runner = [](EnvLookup const& env) -> std::shared_ptr<RcloneRunner const> {
            return std::make_shared<RcloneProcessRunner>(resolve_rclone_exe(env));
        };
    if (!m_options.downloads_dir)
        m_options.downloads_dir = [] { return provider_downloads_dir(); };
}

// An age equal to the limit is already stale: a health record stored 5 s ago is not used again.
bool ProviderService::fresh(std::chrono::steady_clock::time_point stored, std::chrono::seconds ttl) const
{
    auto elapsed = now() - stored;
    if (elapsed < std::chrono::steady_clock::duration::zero())
        elapsed = std::chrono::steady_clock::duration::zero(); // a clock behind the record: no time passed
    return elapsed < ttl;
}

// Built on first use, and once even when several threads arrive together. m_registry is assigned
// last, so a half-filled registry is not seen; if building throws, call_once lets the next caller
// try again.
ProviderRegistry& ProviderService::registry()
{
    std::call_once(m_registry_once, [this] {
        auto registry = std::make_unique<ProviderRegistry>();
        auto rclone = registry->register_provider(
            std::make_shared<RcloneProvider>(m_options.make_rclone_runner(m_options.env)));
        QF_CHECK(rclone.has_value(), "register rclone");
        auto browser = registry->register_provider(std::make_shared<BrowserStubProvider>());
        QF_CHECK(browser.has_value(), "register browser offline stub");
        m_registry = std::move(registry);
    });
    return *m_registry;
}

// "root" is not a registered provider; registry_list, registry_stat and registry_resolve answer it
// themselves.
bool ProviderService::registry_serves(std::string const& backend)
{
    return backend == "root" || registry().is_registered_backend(backend);
}

// With the gateway offline the fallback answers for every backend, and an unknown one gets the
// registry's lookup error. With the gateway online but failing, the fallback runs only for a
// backend the registry serves; for others the gateway's failure is returned, since the registry
// would merely say it does not know them. `read` turns the reply into T or an error. `seconds` is
// the request's time limit.
template<class T, class Read, class Fallback>
Result<T> ProviderService::gateway_or_registry(std::string const& backend, std::string const& text,
    std::string const& endpoint, unsigned seconds, Read read, Fallback fallback)
{
    auto health = file_gateway_health();
    if (!health.online)
        return fallback();
    std::string failure;
    auto reply
        = file_gateway_get_json(health.base_url, endpoint + "?uri=" + percent_encode_uri(text), seconds);
    if (!reply) {
        // A failed request, an HTTP error status included, makes the cached health doubtful, so
        // the next call checks again. An unreadable payload leaves the health alone, because the
        // gateway did answer.
        invalidate_gateway_health_cache();
        failure = reply.error().message;
    } else if (auto result = read(*reply); !result) {
        failure = "unexpected " + endpoint + " payload: " + result.error().message;
    } else {
        return std::move(result).value();
    }
    if (registry_serves(backend))
        return fallback();
    return Error { failure };
}

// ---- gateway client ----

std::string ProviderService::file_gateway_base_url() const
{
    // The environment wins over the override. The second variable is read only when the first is
    // unset; a first one that is blank leads on to the override and then to the default.
    std::optional<std::string> candidate = m_options.env("ZOLT_GATEWAY_URL");
    if (!candidate)
        candidate = m_options.env("VITE_ZOLT_GATEWAY_URL");
    if (candidate) {
        if (auto normalized = normalize_base_url(*candidate))
            return *normalized;
    }
    {
        // The string is copied out under the lock, as another thread may replace the override at
        // any moment.
        std::scoped_lock lock(m_override_mutex);
        if (m_override)
            return *m_override;
    }
    return DEFAULT_GATEWAY_URL;
}

// Null or blank text removes the override. The health record does not say which address it was
// taken from, so it has to be dropped with the change; this happens after the override lock is
// released.
void ProviderService::set_file_gateway_url_override(std::optional<std::string> const& url)
{
    auto normalized = url ? normalize_base_url(*url) : std::nullopt;
    {
        std::scoped_lock lock(m_override_mutex);
        m_override = std::move(normalized);
    }
    invalidate_gateway_health_cache();
}

// Gives the parsed body, or an error that names the full address. Address, transport, size, status
// and parsing problems all come back as errors, so callers have one failure path.
Result<Json> ProviderService::file_gateway_get_json(
    std::string const& base_url, std::string const& path, unsigned seconds) const
{
    auto url = base_url + path;
    auto failed = [&](std::string const& why) { return Error { gateway_request_failure(url, why) }; };
    // The address comes from the environment or the settings: only the web's own schemes are spoken.
    if (!is_http_url(url))
        return failed("only http and https addresses are allowed");
    platform::HttpRequest request;
    request.url = url;
    request.timeout = std::chrono::seconds(seconds);
    // Connecting may use up the whole time limit but has no extra time of its own.
    request.connect_timeout = request.timeout;
    request.max_body_bytes = m_options.max_reply_bytes;
    // Redirects are followed as an ordinary client does, but only to web addresses.
    request.max_redirects = 10;
    request.allow_redirect = [](std::string const& next) { return is_http_url(next); };
    auto response = m_options.http->perform(request);
    // Tested before done() so that an oversized reply gets a message with the limit in it instead
    // of the general transport error.
    if (response.outcome == platform::HttpOutcome::TooLarge)
        return failed("the reply is larger than " + std::to_string(m_options.max_reply_bytes) + " bytes");
    if (!response.done())
        return failed(response.error);
    // The body of an error status is not parsed, so whatever the gateway wrote there is not part
    // of the message.
    if (response.status >= 400)
        return failed("HTTP status " + std::to_string(response.status));
    Json value;
    // Json::parse throws on malformed text; the exception is turned into an error here so that it
    // does not reach the callers.
    try {
        value = Json::parse(response.body);
    } catch (std::exception const& e) {
        return Error { "zolt-file gateway JSON decode failed (" + url + "): " + e.what() };
    }
    return value;
}

// Stamped with the current time and replaced as a whole, so online, detail and count in a record
// belong to the same check.
void ProviderService::cache_file_gateway_health(
    bool online, std::optional<std::string> detail, std::optional<std::uint64_t> backend_count)
{
    HealthRecord record { online, std::move(detail), backend_count, now() };
    std::scoped_lock lock(m_health_mutex);
    m_health = std::move(record);
}

// Without a record the next file_gateway_health call checks the gateway again, whatever the age of
// the last answer was.
void ProviderService::invalidate_gateway_health_cache()
{
    std::scoped_lock lock(m_health_mutex);
    m_health.reset();
}

// Failures are cached like successes, so a missing gateway is not checked again for every request.
// The lock is released before the check: two threads that both find a stale record each check, and
// the later one's record stays.
GatewayHealth ProviderService::file_gateway_health()
{
    GatewayHealth health;
    // Worked out anew on each call and not taken from the record, so the answer names the address
    // now in force.
    health.base_url = file_gateway_base_url();
    {
        std::scoped_lock lock(m_health_mutex);
        if (m_health && fresh(m_health->stored, HEALTH_TTL)) {
            health.online = m_health->online;
            health.detail = m_health->detail;
            health.backend_count = m_health->backend_count;
            return health;
        }
    }
    // No gateway running is the common case: a refused loopback port says so without the HTTP client.
    std::optional<std::string> refused;
    // Only a plain loopback address is tried this way; for others, and when the port is not
    // refused, `refused` stays empty and the real request decides.
    if (m_options.connect_before_health) {
        if (auto address = plain_loopback_address(health.base_url + "/health"))
            refused = loopback_refusal(*address, 2s);
    }
    auto reply = refused
        ? Result<Json>(Error { gateway_request_failure(health.base_url + "/health", *refused) })
        : file_gateway_get_json(health.base_url, "/health", 2);
    // Online needs an object whose "ok" is the boolean true. {"ok": false}, {"ok": 1} and [] all
    // count as offline, with the payload quoted in the detail. is_boolean comes before get<bool>,
    // which throws on another type.
    if (!reply) {
        health.detail = reply.error().message;
    } else if (reply->is_object() && reply->contains("ok") && (*reply)["ok"].is_boolean()
        && (*reply)["ok"].get<bool>()) {
        health.online = true;
    } else {
        health.detail = "zolt-file gateway /health unexpected payload: " + dump_compact(*reply);
    }
    // Stores no backend count, so a count left by an earlier catalogue fetch is gone after this
    // check.
    cache_file_gateway_health(health.online, health.detail, std::nullopt);
    return health;
}

// ---- listing ----

Result<ProviderListing> ProviderService::list_provider_uri(std::string const& text)
{
    // Parsing comes first, so a malformed location fails here and is not sent to the gateway. The
    // "search" and "local" backends are refused before either source is asked, as a listing that
    // carries an error and not as a failed call.
    auto uri = QF_TRY(parse_provider_uri(text));
    if (uri.backend == "search")
        return ProviderListing { text, "search", {}, SEARCH_BLOCKED, std::nullopt };
    if (uri.backend == "local")
        return ProviderListing { format_provider_uri(uri), "local", {}, LOCAL_REFUSED, std::nullopt };
    return gateway_or_registry<ProviderListing>(
        uri.backend, text, "/api/list", 15,
        [](Json const& reply) -> Result<ProviderListing> {
            auto listing = QF_TRY(read_gateway_listing(reply));
            // Gateway rows are filtered before the listing is returned, so provider_list caches
            // the filtered form.
            std::erase_if(listing.entries, hidden_gateway_row);
            return listing;
        },
        [&] { return registry_list(text); });
}

// The root listing is put together from the registered backends, one folder row each; other
// locations go to their provider, and an unknown backend is the lookup's error.
Result<ProviderListing> ProviderService::registry_list(std::string const& text)
{
    auto uri = QF_TRY(parse_provider_uri(text));
    if (uri.backend == "root") {
        ProviderListing listing;
        listing.uri = format_provider_uri(uri);
        listing.backend = "root";
        for (auto const& info : registry().backend_infos()) {
            if (backend_is(info.id, "search") || backend_is(info.id, "browser"))
                continue;
            ProviderEntry row;
            row.name = info.id;
            row.uri = "zolt://" + info.id;
            row.is_dir = true;
            row.is_file = false;
            // Health travels in extra because ProviderEntry has no field for it; an unhealthy
            // backend is still listed.
            row.extra["healthy"] = info.healthy;
            if (info.interface_only)
                row.extra["interfaceOnly"] = true;
            if (info.detail)
                row.extra["detail"] = *info.detail;
            listing.entries.push_back(std::move(row));
        }
        return listing;
    }
    auto provider = QF_TRY(registry().lookup_provider(uri.backend));
    return provider->list(uri);
}

// A stale entry is removed by the lookup that finds it. The hit is a copy, so the caller can use
// it after the lock is released.
std::optional<ProviderListing> ProviderService::listing_cache_get(std::string const& key)
{
    std::scoped_lock lock(m_listing_mutex);
    auto it = m_listings.find(key);
    if (it == m_listings.end())
        return std::nullopt;
    if (!fresh(it->second.stored, it->second.ttl)) {
        m_listings.erase(it);
        return std::nullopt;
    }
    return it->second.listing;
}

// The age counts from the moment of storing, after the listing has been fetched, and a second
// store for the same key replaces the first.
void ProviderService::listing_cache_put(std::string const& key, ProviderListing const& listing)
{
    CachedListing entry { listing, now(), listing.error ? ERROR_LISTING_TTL : LISTING_TTL };
    std::scoped_lock lock(m_listing_mutex);
    m_listings.insert_or_assign(key, std::move(entry));
}

// Counts stale entries too, until a lookup or a clear removes them.
std::size_t ProviderService::listing_cache_size() const
{
    std::scoped_lock lock(m_listing_mutex);
    return m_listings.size();
}

// A failed call returns before the store, so only listings are cached, including those that carry
// an error. Two threads that miss together both fetch, and the later store stays.
Result<ProviderListing> ProviderService::provider_list(std::string const& text)
{
    auto uri = QF_TRY(parse_provider_uri(text));
    auto key = listing_cache_key(uri);
    if (key) {
        if (auto hit = listing_cache_get(*key))
            return std::move(*hit);
    }
    auto listing = QF_TRY(list_provider_uri(text));
    if (key)
        listing_cache_put(*key, listing);
    return listing;
}

// ---- stat ----

Result<ProviderStatResult> ProviderService::registry_stat(std::string const& text)
{
    auto uri = QF_TRY(parse_provider_uri(text));
    // The root exists without any provider, so its entry is made up here and the stat cannot fail.
    if (uri.backend == "root") {
        ProviderEntry root;
        root.name = "root";
        root.uri = "zolt://root";
        root.is_dir = true;
        root.is_file = false;
        return ProviderStatResult { std::move(root), std::nullopt };
    }
    auto provider = QF_TRY(registry().lookup_provider(uri.backend));
    return provider->stat(uri);
}

// Stat answers are not cached; each call asks the gateway or the registry again.
Result<ProviderStatResult> ProviderService::provider_stat(std::string const& text)
{
    auto uri = QF_TRY(parse_provider_uri(text));
    if (uri.backend == "search")
        return ProviderStatResult { std::nullopt, SEARCH_BLOCKED };
    if (uri.backend == "local")
        return ProviderStatResult { std::nullopt, LOCAL_REFUSED };
    return gateway_or_registry<ProviderStatResult>(
        uri.backend, text, "/api/stat", 15, [](Json const& reply) { return read_gateway_stat(reply); },
        [&] { return registry_stat(text); });
}

// ---- resolve and download ----

Result<GatewayResolveResult> ProviderService::registry_resolve(std::string const& text)
{
    auto uri = QF_TRY(parse_provider_uri(text));
    // The root is a made-up folder with nothing behind it on disk, which is told in the result's
    // error and not as a failed call.
    if (uri.backend == "root") {
        GatewayResolveResult result;
        result.uri = format_provider_uri(uri);
        result.error = "root URI has no local path";
        return result;
    }
    auto provider = QF_TRY(registry().lookup_provider(uri.backend));
    return provider->resolve(uri);
}

Result<GatewayResolveResult> ProviderService::provider_resolve(std::string const& text)
{
    auto uri = QF_TRY(parse_provider_uri(text));
    if (uri.backend == "search") {
        GatewayResolveResult result;
        result.uri = text;
        result.error = SEARCH_BLOCKED;
        return result;
    }
    if (uri.backend == "local") {
        GatewayResolveResult result;
        result.uri = format_provider_uri(uri);
        result.error = LOCAL_REFUSED;
        return result;
    }
    return gateway_or_registry<GatewayResolveResult>(
        uri.backend, text, "/api/resolve", 30,
        [](Json const& reply) -> Result<GatewayResolveResult> {
            // Applied to gateway answers only; what the registry resolves is returned as its
            // provider gave it.
            auto result = QF_TRY(read_gateway_resolve(reply));
            // The page opens an "open_url" address with the system's handler: only web addresses pass.
            if (result.action == "open_url" && result.action_args.contains("url")
                && !is_http_address(result.action_args["url"])) {
                // Action and address are both removed, so a page that looks at only one of them
                // has nothing to open. A url that is not a string is refused as well, for example
                // a number.
                result.action.reset();
                result.action_args.erase("url");
                result.error = "Refusing to open an address that is not http or https";
            }
            return result;
        },
        [&] { return registry_resolve(text); });
}

// Nullopt means that this route does not apply, and the caller then reports its own error. Once
// the location is known to be rclone's, problems are carried in the wire's error instead.
std::optional<GatewayDownloadWire> ProviderService::rclone_download(std::string const& text)
{
    auto uri = parse_provider_uri(text);
    if (!uri || uri->backend != "rclone")
        return std::nullopt;
    auto provider = registry().lookup_provider("rclone");
    if (!provider)
        return std::nullopt;
    // download is not part of the Provider interface, so the concrete type is needed; a different
    // provider under this id means no download by this route.
    auto const* rclone = dynamic_cast<RcloneProvider const*>(provider->get());
    if (!rclone)
        return std::nullopt;
    auto folder = m_options.downloads_dir();
    if (!folder) {
        GatewayDownloadWire wire;
        wire.uri = format_provider_uri(*uri);
        wire.backend = "rclone";
        wire.error = folder.error().message;
        return wire;
    }
    return rclone->download(*uri, *folder);
}

// An offline gateway and a failed request both lead to rclone, but for a location of another
// backend the first ends in the fixed "needs gateway" error and the second in the request's own
// error. A reply that arrives but cannot be read is reported without trying rclone.
Result<GatewayDownloadWire> ProviderService::provider_download(std::string const& text)
{
    auto health = file_gateway_health();
    if (!health.online) {
        // Files of the user's own rclone remotes are fetched through rclone while the gateway is away.
        if (auto fetched = rclone_download(text))
            return std::move(*fetched);
        return Error { DOWNLOAD_NEEDS_GATEWAY };
    }
    // Far longer than the 15 or 30 seconds of the other requests, since the reply may have to wait
    // for a whole file.
    auto reply = file_gateway_get_json(health.base_url, "/api/download?uri=" + percent_encode_uri(text), 200);
    if (!reply) {
        // The health said online but the request failed, so the next call has to check again.
        invalidate_gateway_health_cache();
        if (auto fetched = rclone_download(text))
            return std::move(*fetched);
        return reply.error();
    }
    auto wire = read_gateway_download(*reply);
    if (!wire)
        return Error { "unexpected /api/download payload: " + wire.error().message };
    return wire;
}

// ---- catalogue, caches, preload ----

Result<std::vector<BackendInfo>> ProviderService::fetch_gateway_backends()
{
    {
        std::scoped_lock lock(m_catalogue_mutex);
        if (m_catalogue && fresh(m_catalogue->stored, CATALOGUE_TTL))
            return m_catalogue->backends;
    }
    std::vector<BackendInfo> list;
    auto reply = file_gateway_get_json(file_gateway_base_url(), "/api/backends", 15);
    std::optional<std::string> failure;
    if (!reply) {
        failure = reply.error().message;
    } else if (auto backends = read_gateway_backends(*reply); !backends) {
        failure = "unexpected /api/backends payload: " + backends.error().message;
    } else {
        for (auto& backend : *backends) {
            // These two are refused by list_provider_uri, so offering them in the catalogue would
            // lead nowhere.
            if (backend_is(backend.id, "search") || backend_is(backend.id, "local"))
                continue;
            BackendInfo info;
            info.id = std::move(backend.id);
            info.name = std::move(backend.name);
            info.description = std::move(backend.description);
            info.healthy = backend.healthy;
            info.capabilities = std::move(backend.capabilities);
            info.detail = std::move(backend.detail);
            info.source = "gateway";
            list.push_back(std::move(info));
        }
        // The count is taken after the filter: a gateway that names five backends, "search" and
        // "local" among them, is recorded with three.
        cache_file_gateway_health(true, std::nullopt, list.size());
    }
    if (failure) {
        // An unreadable payload also marks the gateway offline here, so requests in the next
        // seconds go to the registry.
        cache_file_gateway_health(false, failure, std::nullopt);
        for (auto& info : registry().backend_infos()) {
            if (backend_is(info.id, "browser"))
                continue;
            // The page tells gateway and built-in backends apart by this word, so a provider that
            // left it unset gets it here.
            if (!info.source)
                info.source = "builtin";
            list.push_back(std::move(info));
        }
    }
    std::erase_if(list, [](BackendInfo const& info) { return backend_is(info.id, "search"); });
    {
        std::scoped_lock lock(m_catalogue_mutex);
        // Stored as a copy because the list is also returned. A list from the registry is kept as
        // long as one from the gateway.
        m_catalogue = CatalogueRecord { list, now() };
    }
    return list;
}

// The locks are taken one after the other, so another thread may refill one cache while the next
// is being cleared.
void ProviderService::clear_provider_caches()
{
    invalidate_gateway_health_cache();
    {
        std::scoped_lock lock(m_catalogue_mutex);
        m_catalogue.reset();
    }
    std::scoped_lock lock(m_listing_mutex);
    m_listings.clear();
}

Result<ProviderListing> ProviderService::preload_backend_listing(std::string const& text)
{
    // A preload is a listing through the cache, like the page's own.
    return provider_list(text);
}

// Lists the root and then each backend of the catalogue, one at a time, to fill the listing cache.
// A backend that fails adds a line to errors and the loop goes on.
Result<ProviderPreloadResult> ProviderService::provider_preload()
{
    bool knowledge = m_options.read_bool_setting("power.providerPreloadKnowledge", true);
    ProviderPreloadResult result;
    // A listing that carries an error goes into both uris and errors, since it was stored all the
    // same; a failed call goes into errors alone.
    auto record = [&](std::string const& location, Result<ProviderListing> const& listing) {
        if (!listing) {
            result.errors.push_back(location + ": " + listing.error().message);
            return;
        }
        result.uris.push_back(listing->uri);
        if (listing->error)
            result.errors.push_back(location + ": " + *listing->error);
    };
    record("zolt://root", preload_backend_listing("zolt://root"));
    auto catalogue = QF_TRY(fetch_gateway_backends());
    // The first matching reason wins, so each backend is either listed or skipped with one reason.
    // An interface-only "knowledge" backend, for example, is reported as interface-only whatever
    // the setting says.
    for (auto const& backend : catalogue) {
        auto location = "zolt://" + backend.id;
        if (backend_is(backend.id, "search")) {
            result.skipped.push_back(location + " (hidden)");
        } else if (backend.interface_only) {
            result.skipped.push_back(location + " (interface-only)");
        } else if (backend_is(backend.id, "knowledge") && !knowledge) {
            result.skipped.push_back(location + " (preload disabled by settings)");
        } else if (std::none_of(backend.capabilities.begin(), backend.capabilities.end(),
                       [](std::string const& c) { return equals_ignore_ascii_case(c, "list"); })) {
            result.skipped.push_back(location + " (no list capability)");
        } else {
            // Goes through the cache, so a listing that is still fresh is reported again without a
            // new request.
            record(location, preload_backend_listing(location));
        }
    }
    result.cached = listing_cache_size();
    return result;
}

// Returns how many listings were dropped. With a location that is 1, or 0 when it was not cached;
// a location below the top level is an error, because such listings are not stored. Missing or
// blank text clears everything.
Result<std::uint64_t> ProviderService::provider_cache_invalidate(std::optional<std::string> const& text)
{
    if (text) {
        std::string trimmed(trim_unicode_space(*text));
        if (!trimmed.empty()) {
            auto uri = QF_TRY(parse_provider_uri(trimmed));
            auto key = listing_cache_key(uri);
            if (!key)
                return Error { "Not a depth-1 URI (nothing to invalidate): " + trimmed };
            std::scoped_lock lock(m_listing_mutex);
            return std::uint64_t(m_listings.erase(*key));
        }
    }
    // Counted before clearing, as nothing is left to count afterwards. Health and catalogue are
    // cleared too but are not part of the number.
    auto count = listing_cache_size();
    clear_provider_caches();
    return std::uint64_t(count);
}

} // namespace qf::providers
