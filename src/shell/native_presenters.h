#pragma once

// The desktop's own context menu and Open-with dialog, shown over window "main". Put into the commands'
// `presenters` by the set-up hook once the window exists; the headless drivers never fill them, so there
// the commands answer that no window is available.

#include <string>

namespace qf::app {
class SetupHook;
}

namespace qf::open_with {
class Presenters;
}

namespace qf::shell {

void add_native_presenter_steps(app::SetupHook& hook, open_with::Presenters& presenters);

// The page's words for the native context menu's "Open" and "Open With" (empty keeps the English). Main
// thread only.
void set_native_menu_texts(std::string open, std::string open_with);

} // namespace qf::shell
