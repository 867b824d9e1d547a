/*
 * Connects the provider commands to one ProviderService. A handler reads its arguments, runs the
 * service call through the runtime and turns the result into an Answer; most go through
 * run_and_encode, while the gateway status builds its own fallback. The gateway address reaches
 * the same service from the settings, by a direct read or by a listener on changes. The handlers
 * and the listener hold the service by reference, so it must outlive both the command table and
 * the listeners.
 */
#include "providers/commands.h"

#include "ipc/answer_text.h"
#include "ipc/command_table.h"
#include "ipc/runtime.h"
#include "providers/service.h"
#include "settings/pushed_keys.h"
#include "settings/settings_store.h"

namespace qf::providers {

namespace {

using ipc::Answer;
using ipc::Args;
using ipc::CallContext;

// Runs the body on this worker (an escaped exception becomes the command's worker error), then encodes it.
template<class Body, class Encode> Answer run_and_encode(char const* command, Body body, Encode encode)
{
    // The bodies capture handler locals such as uri by reference, which holds only because the
    // call finishes before the handler returns.
    auto result = ipc::Runtime::instance().run_here(command, std::move(body));
    if (!result)
        return std::move(result).error();
    // Encoding happens outside run_here, so an exception thrown by an encoder is not turned into
    // the worker error here.
    return encode(*result);
}

} // namespace

void apply_gateway_url_setting(ProviderService& service, settings::SettingReader const& settings)
{
    // Unlike the listener below, this makes no call to clear the caches.
    service.set_file_gateway_url_override(settings.read_string("power.zoltGatewayUrl"));
}

void follow_settings(settings::SettingsListeners& listeners, ProviderService& service)
{
    // A saved change of the gateway address: the new override, then every provider cache forgotten.
    listeners.on_gateway_url([&service](std::optional<std::string> const& url) {
        // The override comes first: with the order reversed, a call between the two steps could
        // refill the caches from the old address.
        service.set_file_gateway_url_override(url);
        service.clear_provider_caches();
    });
}

void register_commands(ipc::CommandTable& table, ProviderService& service)
{
    table.add_async("provider_backends", [&service](Args const&, CallContext const&) -> Answer {
        return run_and_encode(
            "provider_backends", [&] { return service.fetch_gateway_backends(); },
            [](std::vector<BackendInfo> const& list) {
                // Starting from an array makes an empty list encode as [] and not as null.
                Json out = Json::array();
                for (auto const& info : list)
                    out.push_back(backend_info_json(info));
                return out;
            });
    });
    table.add_async("provider_gateway_status", [&service](Args const&, CallContext const&) -> Answer {
        auto health = ipc::Runtime::instance().run_here("provider_gateway_status",
            [&]() -> Result<GatewayHealth> { return service.file_gateway_health(); });
        // A failed run is still answered as a health record, with the base URL and a fixed detail;
        // the error itself is dropped.
        if (!health) {
            GatewayHealth failed;
            failed.base_url = service.file_gateway_base_url();
            failed.detail = "provider_gateway_status worker failed";
            return gateway_health_json(failed);
        }
        return gateway_health_json(*health);
    });
    table.add_async("provider_list", [&service](Args const& args, CallContext const&) -> Answer {
        // A failed read of uri returns its error at once, before the service is called.
        auto uri = QF_TRY(args.required_string("uri"));
        return run_and_encode(
            "provider_list", [&] { return service.provider_list(uri); },
            [](ProviderListing const& listing) {
                // The listing is already JSON text, so it is passed on as such without building a
                // Json value.
                return ipc::serialized_answer(provider_listing_text(listing));
            });
    });
    table.add_async("provider_stat", [&service](Args const& args, CallContext const&) -> Answer {
        auto uri = QF_TRY(args.required_string("uri"));
        return run_and_encode(
            "provider_stat", [&] { return service.provider_stat(uri); }, stat_result_json);
    });
    table.add_async("provider_resolve", [&service](Args const& args, CallContext const&) -> Answer {
        auto uri = QF_TRY(args.required_string("uri"));
        return run_and_encode(
            "provider_resolve", [&] { return service.provider_resolve(uri); }, resolve_result_json);
    });
    table.add_async("provider_download", [&service](Args const& args, CallContext const&) -> Answer {
        auto uri = QF_TRY(args.required_string("uri"));
        return run_and_encode(
            "provider_download", [&] { return service.provider_download(uri); }, download_wire_json);
    });
    table.add_async("provider_preload", [&service](Args const&, CallContext const&) -> Answer {
        return run_and_encode(
            "provider_preload", [&] { return service.provider_preload(); }, preload_result_json);
    });
    table.add_async("provider_cache_invalidate", [&service](Args const& args, CallContext const&) -> Answer {
        // A missing uri is accepted here and handed to the service as an empty optional.
        auto uri = QF_TRY(args.optional_string("uri"));
        return run_and_encode(
            "provider_cache_invalidate", [&] { return service.provider_cache_invalidate(uri); },
            [](std::uint64_t count) { return Json(count); });
    });
}

} // namespace qf::providers
