/*
 * Puts icon lookup on the IPC table as a single-path command and a batch command. Both decode
 * their arguments first, so a bad argument is answered as an error before any icon work starts.
 * They then run get_shell_icon through the runtime and turn its results into JSON. The two
 * handlers share one cache, so an image fetched by one can be a hit for the other.
 */
#include "shell_icons/commands.h"

#include "common/json_full.h"
#include "common/perf_log.h"
#include "ipc/answers.h"
#include "ipc/command_table.h"
#include "ipc/runtime.h"
#include "shell_icons/shell_icon.h"

#include <chrono>
#include <cstdio>

namespace qf::shell_icons {

namespace {

Json result_json(ShellIconResult const& result)
{
    Json out = Json::object();
    out["path"] = result.path;
    out["dataUrl"] = ipc::optional_json(result.data_url);
    out["kind"] = result.kind;
    out["thumbMiss"] = ipc::optional_json(result.thumb_miss);
    return out;
}

Result<std::optional<std::uint16_t>> size_argument(ipc::Args const& args)
{
    auto size = QF_TRY(args.optional_u32("size"));
    // The range is checked before the cast because narrowing 65536 to 16 bits would give 0, which
    // clamp_icon_size would then raise to 8. 65535 passes here and ends as 256 there.
    if (size && *size > 65535)
        return args.fail("size", "invalid value: integer `" + std::to_string(*size) + "`, expected u16");
    if (!size)
        return std::optional<std::uint16_t> {};
    return std::optional<std::uint16_t>(static_cast<std::uint16_t>(*size));
}

} // namespace

void register_commands(ipc::CommandTable& table, ShellIconHost host, IconCache& cache)
{
    table.add_async(
        "shell_icon_get", [host, &cache](ipc::Args const& args, ipc::CallContext const&) -> ipc::Answer {
            auto path = QF_TRY(args.required_string("path"));
            auto size = QF_TRY(size_argument(args));
            bool thumb = QF_TRY(args.optional_bool("preferThumbnail")).value_or(true);
            auto result = ipc::Runtime::instance().run_here("shell_icon_get",
                [&]() -> Result<ShellIconResult> { return get_shell_icon(host, cache, path, size, thumb); });
            // get_shell_icon returns a plain result, so this branch answers a failure of the run
            // itself. The kind is "icon" here even if a thumbnail was asked for.
            if (!result)
                return result_json(ShellIconResult { path, std::nullopt, "icon", "unavailable" });
            return result_json(*result);
        });
    table.add_async(
        "shell_icon_get_many", [host, &cache](ipc::Args const& args, ipc::CallContext const&) -> ipc::Answer {
            auto paths = QF_TRY(args.string_list("paths"));
            auto size = QF_TRY(size_argument(args));
            bool thumb = QF_TRY(args.optional_bool("preferThumbnail")).value_or(true);
            auto started = std::chrono::steady_clock::now();
            auto results = ipc::Runtime::instance().run_here(
                "shell_icon_get_many", [&]() -> Result<std::vector<ShellIconResult>> {
                    // Results keep the order of `paths`, duplicates included; a later path can hit
                    // what an earlier one has just stored.
                    std::vector<ShellIconResult> out;
                    out.reserve(paths.size());
                    for (auto const& path : paths)
                        out.push_back(get_shell_icon(host, cache, path, size, thumb));
                    return out;
                });
            double elapsed
                = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                      .count();
            char ms[32];
            std::snprintf(ms, sizeof ms, "%.1f", elapsed);
            // The logged size is the requested one before clamping: a request for 4 is logged as 4
            // though it is drawn at 8.
            perf_log("QFD_PERF shell_icon_batch n=" + std::to_string(paths.size()) + " size="
                + std::to_string(size.value_or(20)) + " thumb=" + (thumb ? "1" : "0") + " " + ms + "ms");
            // A failed run gives an empty array, not an error, so a caller cannot count on one
            // entry per path.
            Json list = Json::array();
            if (results) {
                for (auto const& result : *results)
                    list.push_back(result_json(result));
            }
            return list;
        });
}

} // namespace qf::shell_icons
