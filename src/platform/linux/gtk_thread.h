#pragma once

// Where the desktop module calls GTK. GTK is not thread-safe: it is called only on the thread that runs the
// default main context's loop. In the desktop program that is the window's thread, which set GTK up before
// any command ran (so a display is open); in the headless drivers it is a thread of this module, started on
// first use, that takes the default main context and runs its loop until the program ends, when it is
// stopped and joined. Everything else the module does off that thread uses GIO and gdk-pixbuf only, which
// are thread-safe.

#include <functional>

namespace qf::platform::linux_host {

// Runs fn on the GTK thread and waits for it (at once when called there), one call at a time. False, and
// fn not run, once the program is ending.
bool run_on_gtk_thread(std::function<void()> const& fn);

// True when GTK has a display: the desktop program's, or one that GTK opened on the GTK thread because
// DISPLAY or WAYLAND_DISPLAY names one. Decided once.
bool gtk_display_ready();

// Whether the environment names a display (DISPLAY or WAYLAND_DISPLAY not empty).
bool display_named();

} // namespace qf::platform::linux_host
