/*
 * Keeps the desktop program's set-up steps sorted by slot, runs them in turn until one returns an
 * error, and decides whether the window is shown at start.
 */
#include "app/setup_hook.h"

#include "app/desktop.h"

#include <algorithm>
#include <cstdio>

namespace qf::app {

void SetupHook::add(SetupSlot slot, std::string name, SetupStep step)
{
    m_steps.push_back({ slot, std::move(name), std::move(step) });
    // The sort has to be stable: the new entry is last, and among equal slots it must stay behind
    // those added before.
    std::stable_sort(
        m_steps.begin(), m_steps.end(), [](Entry const& a, Entry const& b) { return a.slot < b.slot; });
}

Result<void> SetupHook::run(SetupContext& context) const
{
    bool favorite_handled = false;
    for (auto const& entry : m_steps) {
        if (entry.slot == SetupSlot::AddFavorite) {
            if (!context.options.add_favorite)
                continue;
            // Marks that a step exists for the path, not that it succeeded.
            favorite_handled = true;
        }
        auto result = entry.step(context);
        // An error also skips the quit request below.
        if (!result)
            return result;
    }
    if (context.options.add_favorite) {
        if (!favorite_handled)
            std::fputs(
                "QFD favorites shell verb failed: favorites are not available in this build\n", stderr);
        if (!context.options.primary_instance && context.desktop)
            context.desktop->quit();
    }
    return {};
}

std::vector<std::string> SetupHook::step_names() const
{
    std::vector<std::string> names;
    for (auto const& entry : m_steps)
        names.push_back(entry.name);
    return names;
}

bool startup_reveal_for(StartupOptions const& options, SettingBoolReader const& read, TrayIcon tray)
{
    if (!options.autostart || tray == TrayIcon::Absent)
        return true;
    // For an autostart with a tray icon, a stored true gives false here and the window stays
    // hidden.
    return read ? !read("core.launchAtStartupHidden", false) : true;
}

} // namespace qf::app
