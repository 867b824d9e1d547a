/*
 * Binds the managed-dependency operations to named IPC commands. A handler reads its arguments,
 * resolves the configuration folder, runs the operation and answers with JSON; the first step that
 * fails ends the handler with that step's error. Work on the records goes through
 * Runtime::run_here under the command's name, while the two feed commands do theirs directly in
 * the handler. No state is kept between calls apart from the copied DependencyHost, whose
 * references must stay valid as long as the table.
 */
#include "managed_dependency/commands.h"

#include "common/app_paths.h"
#include "common/json_full.h"
#include "ipc/command_table.h"
#include "ipc/runtime.h"
#include "managed_dependency/service.h"

namespace qf::managed_dependency {

namespace {

using ipc::Answer;
using ipc::Args;
using ipc::CallContext;
namespace fs = std::filesystem;

Result<fs::path> config_dir()
{
    auto dir = resolve_app_config_dir();
    if (!dir)
        return Error { "managed_dependency: app config dir: " + dir.error().message };
    return dir;
}

// The compact texts below are already JSON of a fixed key order; parsing keeps that order.
Json record_answer(ManagedDependencyRecord const& record)
{
    std::string text;
    write_managed_dependency_json(record, text);
    return Json::parse(text);
}

// Uses the same three member names that managed_dependency_set_feed reads as arguments, so a
// change to one side needs the same change on the other.
Json feed_answer(extension_host::FeedConfig const& feed)
{
    Json value = Json::object();
    value["manifestUrl"] = feed.manifest_url;
    value["fallbackManifestUrl"] = feed.fallback_manifest_url;
    value["allowHosts"] = feed.allow_hosts;
    return value;
}

// A command on one record id whose work runs on the async runtime's workers.
void add_record_command(ipc::CommandTable& table, DependencyHost host, std::string const& name,
    Result<ManagedDependencyRecord> (*work)(DependencyHost const&, fs::path const&, std::string const&))
{
    // The handler runs long after this function has returned, so it holds copies of host, name and
    // work. The inner lambda may capture by reference, because run_here hands back the result
    // while dir and id are still in scope.
    table.add_async(name, [host, name, work](Args const& args, CallContext const&) -> Answer {
        auto id = QF_TRY(args.required_string("id"));
        auto dir = QF_TRY(config_dir());
        auto record = QF_TRY(ipc::Runtime::instance().run_here(name, [&] { return work(host, dir, id); }));
        return record_answer(record);
    });
}

} // namespace

void register_commands(ipc::CommandTable& table, DependencyHost host)
{
    table.add_async("managed_dependency_list", [](Args const&, CallContext const&) -> Answer {
        auto dir = QF_TRY(config_dir());
        auto records = QF_TRY(ipc::Runtime::instance().run_here(
            "managed_dependency_list", [&] { return list_managed_dependency_records(dir); }));
        return Json::parse(managed_dependency_list_json(records));
    });
    add_record_command(table, host, "managed_dependency_ensure", ensure_managed_dependency);
    add_record_command(table, host, "managed_dependency_stop", stop_managed_dependency);
    add_record_command(table, host, "managed_dependency_upgrade", upgrade_managed_dependency);
    add_record_command(table, host, "managed_dependency_check_update", check_dependency_update);
    table.add_async(
        "managed_dependency_check_all_updates", [host](Args const&, CallContext const&) -> Answer {
            auto dir = QF_TRY(config_dir());
            // Both steps form one job: the list is read from the files after the refresh has saved
            // its findings, so the answer carries the new available versions. When the refresh
            // fails, the command fails too and no list is sent.
            auto refresh_then_list = [&]() -> Result<std::vector<ManagedDependencyRecord>> {
                QF_TRY_VOID(refresh_available_versions(host, dir));
                return list_managed_dependency_records(dir);
            };
            auto records = QF_TRY(
                ipc::Runtime::instance().run_here("managed_dependency_check_all_updates", refresh_then_list));
            return Json::parse(managed_dependency_list_json(records));
        });
    table.add_async("managed_dependency_set_feed", [](Args const& args, CallContext const&) -> Answer {
        extension_host::FeedConfig feed;
        feed.manifest_url = QF_TRY(args.required_string("manifestUrl"));
        // A fallback that was not given is kept as empty text, so the feed file has its three keys
        // either way.
        feed.fallback_manifest_url = QF_TRY(args.optional_string("fallbackManifestUrl")).value_or("");
        feed.allow_hosts = QF_TRY(args.string_list("allowHosts"));
        auto dir = QF_TRY(config_dir());
        auto saved = QF_TRY(save_feed_config(dir, feed));
        return feed_answer(saved);
    });
    table.add_async("managed_dependency_get_feed", [](Args const&, CallContext const&) -> Answer {
        auto dir = QF_TRY(config_dir());
        return feed_answer(extension_host::load_feed_config(dir));
    });
}

} // namespace qf::managed_dependency
