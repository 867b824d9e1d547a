/*
 * Connects the discovery state to the command table and to changes of its setting. The handlers
 * and the listener hold `discovery` by reference, so it must outlive both registrations. Arguments
 * are read before the state is touched, so a call with bad arguments returns its error and changes
 * nothing.
 */
#include "discovery/commands.h"

#include "common/json_full.h"
#include "discovery/discovery.h"
#include "ipc/answers.h"
#include "ipc/command_table.h"
#include "settings/pushed_keys.h"

namespace qf::discovery {

void register_commands(ipc::CommandTable& table, Discovery& discovery)
{
    using ipc::Answer;
    using ipc::Args;
    using ipc::CallContext;
    table.add_sync("discovery_status", [&discovery](Args const&, CallContext const&) -> Answer {
        return discovery_status_json(discovery.status_snapshot());
    });
    table.add_sync("discovery_estimate_count", [&discovery](Args const&, CallContext const&) -> Answer {
        return ipc::optional_json(discovery.estimate_count());
    });
    table.add_sync(
        "discovery_set_fallback_enabled", [&discovery](Args const& args, CallContext const&) -> Answer {
            auto enabled = QF_TRY(args.required_bool("enabled"));
            discovery.set_fallback_enabled(enabled);
            // Taken after the switch, so the caller sees the new state without a second call.
            return discovery_status_json(discovery.status_snapshot());
        });
    table.add_sync("discovery_search", [&discovery](Args const& args, CallContext const&) -> Answer {
        auto query = QF_TRY(args.required_string("query"));
        // Defaults stand in for absent options only; options that fail to parse end the call with
        // an error.
        auto options
            = QF_TRY(args.optional_record("options", parse_search_options)).value_or(SearchOptions {});
        return ipc::answer_of(discovery.search(query, options), discovery_search_json);
    });
    table.add_sync("discovery_set_blacklist", [&discovery](Args const& args, CallContext const&) -> Answer {
        auto paths = QF_TRY(args.string_list("paths"));
        return ipc::answer_of(discovery.set_blacklist(paths), discovery_status_json);
    });
}

// The saved values passed to the listener are ignored; load_blacklist is left to fetch the list
// itself.
void follow_settings(settings::SettingsListeners& listeners, Discovery& discovery)
{
    listeners.on_saved("core.discoveryBlacklist",
        [&discovery](settings::SavedSettings const&) { discovery.load_blacklist(); });
}

} // namespace qf::discovery
