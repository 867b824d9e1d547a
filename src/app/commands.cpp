/*
 * Registers the application's own synchronous commands: health data, the developer tools request,
 * baseline reporting and the autostart switch. Each handler checks its arguments, calls the
 * function that does the work and turns the result into JSON. QF_TRY leaves the handler with the
 * error, so a bad argument stops a command before it has any effect.
 */
#include "app/commands.h"

#include "app/autostart.h"
#include "app/startup.h"
#include "app/version.h"
#include "common/app_paths.h"
#include "common/json_full.h"
#include "ipc/command_table.h"

#include <cstdio>

namespace qf::app {

namespace {

Json health_info()
{
    Json info = Json::object();
    info["ok"] = true;
    info["name"] = PRODUCT_NAME;
    info["version"] = PRODUCT_VERSION;
    info["identifier"] = APP_IDENTIFIER;
    info["aiAddon"] = true;
    return info;
}

} // namespace

void register_commands(ipc::CommandTable& table)
{
    table.add_sync(
        "health_get", [](ipc::Args const&, ipc::CallContext const&) -> ipc::Answer { return health_info(); });

    // The caller may be absent, so it is tested before it is asked for its kind.
    table.add_sync("open_devtools", [](ipc::Args const&, ipc::CallContext const& context) -> ipc::Answer {
        // Accepted only from the main window; it opens nothing.
        if (!context.caller || !context.caller->is_webview_window())
            return Error { "current webview is not a webview window" };
        return Json(nullptr);
    });

    table.add_sync("perf_baseline_enabled",
        [](ipc::Args const&, ipc::CallContext const&) -> ipc::Answer { return Json(perf_baseline_mode()); });

    table.add_sync("perf_baseline_report", [](ipc::Args const& args, ipc::CallContext const&) -> ipc::Answer {
        auto line = QF_TRY(args.required_string("line"));
        // The caller's text stays on its one line: a line break in it would start a line of its own.
        std::string text = "[QFD_BASELINE] ";
        // The bytes must be unsigned: as negative chars, the bytes of UTF-8 text would pass the <
        // 0x20 test and index `hex` below zero. Byte 0x1b becomes \x1b, from hex[1] and hex[11].
        for (unsigned char c : line) {
            static constexpr char hex[] = "0123456789abcdef";
            if (c == '\n')
                text += "\\n";
            else if (c == '\r')
                text += "\\r";
            else if (c < 0x20 || c == 0x7f)
                text += std::string("\\x") + hex[c >> 4] + hex[c & 15];
            else
                text += static_cast<char>(c);
        }
        text += "\n";
        std::fwrite(text.data(), 1, text.size(), stdout); // one call keeps the line whole
        // Output to a pipe is buffered in blocks; without the flush a waiting reader would get the
        // line late.
        std::fflush(stdout);
        return Json(nullptr);
    });

    table.add_sync("autostart_status", [](ipc::Args const&, ipc::CallContext const&) -> ipc::Answer {
        return autostart_status_to_json(read_autostart_command());
    });

    table.add_sync(
        "autostart_set_enabled", [](ipc::Args const& args, ipc::CallContext const&) -> ipc::Answer {
            auto enabled = QF_TRY(args.required_bool("enabled"));
            return autostart_status_to_json(QF_TRY(set_autostart_enabled(enabled)));
        });
}

} // namespace qf::app
