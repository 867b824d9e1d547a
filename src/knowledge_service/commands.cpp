/*
 * Registers the knowledge commands and carries the saved address and token into the ServiceAddress
 * that their requests use. A handler reads its arguments, calls a service function over the
 * captured link and passes the outcome through answer. The status probe is the one asynchronous
 * command; the others finish their exchange before dispatch returns. Because the address is
 * resolved for each request, a settings change takes effect without registering the commands
 * again.
 */
#include "knowledge_service/commands.h"

#include "common/json_full.h"
#include "ipc/answer_text.h"
#include "ipc/command_table.h"
#include "ipc/runtime.h"
#include "knowledge_service/service.h"
#include "platform/platform_adapter.h"
#include "settings/pushed_keys.h"
#include "settings/settings_store.h"

namespace qf::knowledge_service {

namespace {

using ipc::Answer;
using ipc::Args;
using ipc::CallContext;

constexpr std::chrono::seconds HEALTH_TIMEOUT { 2 };

// A failure travels as a JSON object with code, reason and status, so the front end can tell the
// cases apart without parsing a message.
Answer answer(Outcome outcome)
{
    if (outcome.ok())
        return std::move(*outcome.value);
    return ipc::json_error(knowledge_error_to_json(outcome.error));
}

} // namespace

void follow_settings(settings::SettingsListeners& listeners, ServiceAddress& address)
{
    // The listener keeps a reference, so address must live as long as the listener can be called.
    listeners.on_knowledge_service(
        [&address](std::optional<std::string> const& url, std::optional<std::string> const& token) {
            address.set_overrides(url, token);
        });
}

void apply_address_settings(ServiceAddress& address, settings::SettingReader const& settings)
{
    address.set_overrides(settings.read_string("power.zoltKnowledgeServiceUrl"),
        settings.read_string("power.zoltKnowledgeServiceToken"));
}

void register_commands(ipc::CommandTable& table, platform::HostServices const& services, ServiceLink link)
{
    // The link is copied into each handler, but its two members are references to objects owned
    // elsewhere.
    table.add_async("knowledge_service_status", [link](Args const&, CallContext const&) -> Answer {
        auto probed = ipc::Runtime::instance().run_here("knowledge_service_status", [&]() -> Result<Json> {
            return status_to_json(probe_knowledge_service_health(link, HEALTH_TIMEOUT));
        });
        // An unreachable service is already a normal value here, with online false. Only an
        // exception that escaped the probe goes on to the lines below, which answer with the same
        // record shape instead of an error.
        if (probed)
            return probed;
        KnowledgeServiceStatus failed;
        failed.base_url = link.address.base_url();
        failed.detail = "knowledge service status task failed";
        return status_to_json(failed);
    });
    table.add_sync("knowledge_service_search", [link](Args const& args, CallContext const&) -> Answer {
        auto query = QF_TRY(args.required_string("query"));
        auto topk = QF_TRY(args.optional_u32("topk"));
        auto dedup = QF_TRY(args.optional_string("dedup"));
        return answer(search(link, query, topk, dedup));
    });
    table.add_sync("knowledge_service_read_doc", [link](Args const& args, CallContext const&) -> Answer {
        auto path = QF_TRY(args.required_string("path"));
        return answer(read_document(link, path));
    });
    table.add_sync("knowledge_service_vault_status",
        [link](Args const&, CallContext const&) -> Answer { return answer(vault_status(link)); });
    table.add_sync("knowledge_service_unlock", [link](Args const& args, CallContext const&) -> Answer {
        auto ttl = QF_TRY(args.optional_u32("ttl"));
        auto confirm = QF_TRY(args.required_bool("confirm"));
        return answer(vault_unlock(link, ttl, confirm));
    });
    table.add_sync("knowledge_service_lock",
        [link](Args const&, CallContext const&) -> Answer { return answer(vault_lock(link)); });
    table.add_sync("knowledge_service_reveal", [link](Args const& args, CallContext const&) -> Answer {
        auto entry = QF_TRY(args.required_string("entry"));
        return answer(vault_reveal(link, entry));
    });
    // The clipboard adapter is asked for when the command runs, not at registration, so the
    // handler holds a reference to services itself.
    table.add_sync(
        "knowledge_service_copy", [&services, link](Args const& args, CallContext const&) -> Answer {
            auto entry = QF_TRY(args.required_string("entry"));
            return answer(vault_copy(link, entry, services.shell_clipboard_adapter()));
        });
}

} // namespace qf::knowledge_service
