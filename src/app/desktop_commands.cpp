#include "app/desktop_commands.h"

#include "app/desktop.h"
#include "common/json_full.h"
#include "ipc/command_table.h"

namespace qf::app {

void register_desktop_commands(ipc::CommandTable& table)
{
    // Without a desktop (headless drivers) there is no event loop to end; the driver decides when it exits.
    table.add_sync("app_quit", [](ipc::Args const&, ipc::CallContext const&) -> ipc::Answer {
        if (auto* d = desktop())
            d->quit();
        return Json(nullptr);
    });

    table.add_sync("qfd_startup_should_reveal", [](ipc::Args const&, ipc::CallContext const&) -> ipc::Answer {
        auto reveal = take_startup_reveal();
        if (!reveal)
            return Error {
                "state not managed for field `StartupReveal` on command `qfd_startup_should_reveal`"
            };
        return Json(*reveal);
    });

    table.add_sync("qfd_reveal_main_window", [](ipc::Args const&, ipc::CallContext const&) -> ipc::Answer {
        if (auto* d = desktop())
            d->bring_main_window_to_front();
        return Json(nullptr);
    });
}

} // namespace qf::app
