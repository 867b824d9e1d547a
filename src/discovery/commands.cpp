#include "discovery/commands.h"

#include "common/json_full.h"
#include "discovery/blacklist.h"
#include "discovery/discovery.h"
#include "ipc/answers.h"
#include "ipc/command_table.h"
#include "settings/pushed_keys.h"

namespace qf::discovery {

void register_commands(ipc::CommandTable& table, DiscoveryHost const& host)
{
    using ipc::Answer;
    using ipc::Args;
    using ipc::CallContext;
    table.add_sync("discovery_status", [host](Args const&, CallContext const&) -> Answer {
        init_discovery_state(host);
        return discovery_status_json(discovery_status_snapshot());
    });
    table.add_sync("discovery_estimate_count", [host](Args const&, CallContext const&) -> Answer {
        init_discovery_state(host);
        return ipc::optional_json(discovery_estimate_count());
    });
    table.add_sync("discovery_set_fallback_enabled", [host](Args const& args, CallContext const&) -> Answer {
        auto enabled = QF_TRY(args.required_bool("enabled"));
        init_discovery_state(host);
        set_fallback_enabled(enabled);
        return discovery_status_json(discovery_status_snapshot());
    });
    table.add_sync("discovery_search", [host](Args const& args, CallContext const&) -> Answer {
        auto query = QF_TRY(args.required_string("query"));
        auto options
            = QF_TRY(args.optional_record("options", parse_search_options)).value_or(SearchOptions {});
        init_discovery_state(host);
        return ipc::answer_of(discovery_search(query, options), discovery_search_json);
    });
    table.add_sync("discovery_set_blacklist", [host](Args const& args, CallContext const&) -> Answer {
        auto paths = QF_TRY(args.string_list("paths"));
        init_discovery_state(host);
        return ipc::answer_of(discovery_set_blacklist(paths), discovery_status_json);
    });
}

void register_settings_hooks(platform::PathRules const& rules)
{
    settings::on_setting_saved("core.discoveryBlacklist",
        [&rules](settings::SavedSettings const&) { load_discovery_blacklist(rules); });
}

} // namespace qf::discovery
