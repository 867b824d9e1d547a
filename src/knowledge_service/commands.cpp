#include "knowledge_service/commands.h"

#include "common/json_full.h"
#include "ipc/answer_text.h"
#include "ipc/command_table.h"
#include "ipc/runtime.h"
#include "knowledge_service/service.h"
#include "platform/platform_adapter.h"
#include "settings/pushed_keys.h"

namespace qf::knowledge_service {

namespace {

using ipc::Answer;
using ipc::Args;
using ipc::CallContext;

constexpr std::chrono::seconds HEALTH_TIMEOUT { 2 };

Answer answer(Outcome outcome)
{
    if (outcome.ok())
        return std::move(*outcome.value);
    return ipc::json_error(knowledge_error_to_json(outcome.error));
}

} // namespace

void follow_settings(settings::SettingsListeners& listeners)
{
    listeners.on_knowledge_service(
        [](std::optional<std::string> const& url, std::optional<std::string> const& token) {
            set_knowledge_service_overrides(url, token);
        });
}

void register_commands(
    ipc::CommandTable& table, platform::HostServices const& services, platform::HttpClient const& http)
{
    table.add_async("knowledge_service_status", [&http](Args const&, CallContext const&) -> Answer {
        auto probed = ipc::Runtime::instance().run_here("knowledge_service_status", [&]() -> Result<Json> {
            return status_to_json(probe_knowledge_service_health(http, HEALTH_TIMEOUT));
        });
        if (probed)
            return probed;
        KnowledgeServiceStatus failed;
        failed.base_url = knowledge_service_base_url();
        failed.detail = "knowledge service status task failed";
        return status_to_json(failed);
    });
    table.add_sync("knowledge_service_search", [&http](Args const& args, CallContext const&) -> Answer {
        auto query = QF_TRY(args.required_string("query"));
        auto topk = QF_TRY(args.optional_u32("topk"));
        auto dedup = QF_TRY(args.optional_string("dedup"));
        return answer(search(http, query, topk, dedup));
    });
    table.add_sync("knowledge_service_read_doc", [&http](Args const& args, CallContext const&) -> Answer {
        auto path = QF_TRY(args.required_string("path"));
        return answer(read_document(http, path));
    });
    table.add_sync("knowledge_service_vault_status",
        [&http](Args const&, CallContext const&) -> Answer { return answer(vault_status(http)); });
    table.add_sync("knowledge_service_unlock", [&http](Args const& args, CallContext const&) -> Answer {
        auto ttl = QF_TRY(args.optional_u32("ttl"));
        auto confirm = QF_TRY(args.required_bool("confirm"));
        return answer(vault_unlock(http, ttl, confirm));
    });
    table.add_sync("knowledge_service_lock",
        [&http](Args const&, CallContext const&) -> Answer { return answer(vault_lock(http)); });
    table.add_sync("knowledge_service_reveal", [&http](Args const& args, CallContext const&) -> Answer {
        auto entry = QF_TRY(args.required_string("entry"));
        return answer(vault_reveal(http, entry));
    });
    table.add_sync(
        "knowledge_service_copy", [&services, &http](Args const& args, CallContext const&) -> Answer {
            auto entry = QF_TRY(args.required_string("entry"));
            return answer(vault_copy(http, entry, services.shell_clipboard_adapter()));
        });
}

} // namespace qf::knowledge_service
