#pragma once

// The desktop's own context menu and Open-with dialog, shown over window "main". Installed by the set-up
// hook once the window exists; the headless drivers never install them, so there the commands answer that
// no window is available.

namespace qf::app {
class SetupHook;
}

namespace qf::shell {

void add_native_presenter_steps(app::SetupHook& hook);

} // namespace qf::shell
