/*
 * Puts the update commands into the command table and turns their results into JSON for the
 * caller. The status command answers synchronously from the running version; the check and the
 * installation are asynchronous and do their work in worker functions called through run_here.
 * Errors from those calls leave through QF_TRY, so the JSON is built only from a successful
 * result. The handlers keep references to the HTTP client and the programs, and their own copies
 * of the version and the tray hook.
 */
#include "app_update/commands.h"

#include "app_update/endpoints.h"
#include "app_update/install.h"
#include "app_update/update_check.h"
#include "common/app_paths.h"
#include "common/json_full.h"
#include "common/text.h"
#include "ipc/command_table.h"
#include "ipc/runtime.h"

#include <chrono>
#include <thread>

namespace qf::app_update {

namespace {

// Drops the error, so a missing configuration folder does not fail a command here; the workers
// receive nullopt and go on from there.
std::optional<std::filesystem::path> config_dir_or_none()
{
    auto dir = resolve_app_config_dir();
    if (!dir)
        return std::nullopt;
    return *dir;
}

Json info_to_json(AppUpdateInfo const& info)
{
    Json out = Json::object();
    out["currentVersion"] = info.current_version;
    out["flavor"] = info.flavor;
    out["target"] = info.target;
    out["channel"] = info.channel;
    out["installSupported"] = info.install_supported;
    return out;
}

// The runningSidecars key is present even when no sidecar runs; it then holds an empty array.
Json status_to_json(UpdateStatus const& status)
{
    Json out = Json::object();
    out["state"] = status.state;
    out["currentVersion"] = status.current_version;
    out["version"] = status.version;
    out["notes"] = status.notes;
    out["notesUrl"] = status.notes_url;
    out["pubDate"] = status.pub_date;
    out["sourceHost"] = status.source_host;
    out["manifestUrl"] = status.manifest_url;
    out["sourceHosts"] = status.source_hosts;
    Json sidecars = Json::array();
    for (auto const& sidecar : status.running_sidecars) {
        Json entry = Json::object();
        entry["id"] = sidecar.id;
        entry["packId"] = sidecar.pack_id;
        entry["pid"] = sidecar.pid;
        sidecars.push_back(std::move(entry));
    }
    out["runningSidecars"] = std::move(sidecars);
    out["installSupported"] = status.install_supported;
    return out;
}

} // namespace

void register_commands(ipc::CommandTable& table, platform::Programs const& programs,
    platform::HttpClient const& http, ShellHooks shell)
{
    // The running version is worked out at each call (a test build may override it meanwhile).
    auto current_version = [product = shell.product_version] { return running_version(product); };
    table.add_sync(
        "app_update_status", [current_version](ipc::Args const&, ipc::CallContext const&) -> ipc::Answer {
            return info_to_json(app_update_status(current_version()));
        });

    table.add_async("app_update_check",
        [&http, current_version, relabel = std::move(shell.set_tray_update_label)](
            ipc::Args const&, ipc::CallContext const&) -> ipc::Answer {
            auto status = QF_TRY(ipc::Runtime::instance().run_here("app_update_check",
                [&] { return check_update_worker(http, current_version(), config_dir_or_none()); }));
            // Reached only after a successful check, so a failed one leaves the tray label as it
            // was. The hook may be empty, and calling an empty std::function would throw.
            if (relabel)
                relabel(tray_update_label(status));
            return status_to_json(status);
        });

    table.add_async("app_update_install",
        [&programs, &http, current_version](ipc::Args const& args, ipc::CallContext const&) -> ipc::Answer {
            // Read before the worker starts, so a call without a usable version ends with an error
            // and installs nothing.
            auto version = QF_TRY(args.required_string("version"));
            auto package = QF_TRY(
                ipc::Runtime::run_here("app_update_install", [&]() -> Result<StoredUpdatePackage> {
                    return install_update_worker(
                        InstallContext { current_version(), config_dir_or_none(), programs, http }, version);
                }));
            // The program stays open; the answer says where the verified package is and whether the
            // desktop's software installer took it.
            Json answer = Json::object();
            answer["packagePath"] = path_to_utf8(package.path);
            answer["handedOver"] = package.handed_over;
            // A package that was not handed over is still a successful answer: the caller gets its
            // path together with the reason, and null in place of the reason when the hand-over
            // worked.
            answer["handOffError"] = package.handed_over ? Json(nullptr) : Json(package.hand_off_error);
            return answer;
        });
}

} // namespace qf::app_update
