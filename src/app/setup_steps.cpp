#include "app/desktop.h"
#include "app/setup_hook.h"

namespace qf::app {

void register_setup_steps(SetupHook& hook)
{
    // The window, icon, accelerator-key and tray steps belong to the desktop program, which adds them
    // itself. One line per subsystem below, each in its slot.
    hook.add(SetupSlot::Reveal, "reveal flag", [](SetupContext& context) -> Result<void> {
        register_startup_reveal(startup_reveal_for(context.options));
        return {};
    });
}

} // namespace qf::app
