#pragma once

// The desktop's context menu for one path: its "open" commands from the MIME associations, listed as
// data, run by identifier or verb, or popped up by the desktop program.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qf::platform {
class DesktopApps;
}

namespace qf::open_with {

struct ContextMenuItem {
    std::uint32_t id { 0 }; // 0 for a submenu
    std::string name;
    std::optional<std::string> verb;
    std::optional<std::vector<ContextMenuItem>> children;
};

// Names without "&"; quick-access pins, clipboard, delete, rename and properties commands and empty
// submenus left out.
std::vector<ContextMenuItem> filter_context_menu_items(std::vector<ContextMenuItem> const& items);

struct ContextMenuList {
    bool success { false };
    std::vector<ContextMenuItem> items;
    std::optional<std::string> error;
};
struct ContextMenuInvoke {
    bool success { false };
    std::optional<std::string> error;
};
struct ContextMenuShow {
    bool success { false };
    bool cancelled { false };
    std::optional<std::string> error;
};

// The menu is built from the desktop's applications for the path (`apps`).
ContextMenuList shell_get_context_menu(platform::DesktopApps const& apps, std::string const& path);
ContextMenuInvoke shell_invoke_context_menu_item(platform::DesktopApps const& apps, std::string const& path,
    std::uint32_t command_id, std::optional<std::string> const& verb);

// The desktop program pops the menu up at a screen point and answers the chosen identifier (0 when the
// menu was dismissed) or why it could not show it.
struct PopupChoice {
    std::uint32_t chosen { 0 };
    std::optional<std::string> error;
};
using ContextMenuPresenter
    = std::function<PopupChoice(std::vector<ContextMenuItem> const& items, std::int32_t x, std::int32_t y)>;

// Pops the menu up with `presenter` (none: no window to show it on).
ContextMenuShow shell_show_context_menu(platform::DesktopApps const& apps,
    ContextMenuPresenter const& presenter, std::string const& path, std::int32_t x, std::int32_t y);

} // namespace qf::open_with
