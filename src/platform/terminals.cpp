/*
 * Turns detected terminals into entries for display, reducing the optional executable path to a
 * flag, so an undetected terminal stays listed.
 */
#include "platform/terminals.h"

#include "platform/platform_adapter.h"

namespace qf::platform {

std::vector<TerminalApp> list_terminal_apps(Programs const& programs)
{
    std::vector<TerminalApp> out;
    for (auto const& app : programs.detect_terminals())
        out.push_back(TerminalApp { app.id, app.name, app.path.has_value(), app.supports_elevation });
    return out;
}

} // namespace qf::platform
