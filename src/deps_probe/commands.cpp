/*
 * Answers deps_probe_get with a JSON report built from the host's probe environment and the app's
 * config folder. An unresolved config folder is passed on as nullopt, and a failed run answers
 * with the fallback report, so the caller gets no error.
 */
#include "deps_probe/commands.h"

#include "common/app_paths.h"
#include "common/json_full.h"
#include "deps_probe/report.h"
#include "ipc/command_table.h"
#include "ipc/runtime.h"

namespace qf::deps_probe {

void register_commands(ipc::CommandTable& table, ProbeHost host)
{
    table.add_async("deps_probe_get", [host](ipc::Args const&, ipc::CallContext const&) -> ipc::Answer {
        auto report
            = ipc::Runtime::instance().run_here("deps_probe_get", [host]() -> Result<DepsProbeReport> {
                  auto dir = resolve_app_config_dir();
                  return build_deps_probe_report(host_probe_environment(host),
                      dir ? std::optional<std::filesystem::path>(*dir) : std::nullopt);
              });
        return report_to_json(report ? *report : fallback_report());
    });
}

} // namespace qf::deps_probe
