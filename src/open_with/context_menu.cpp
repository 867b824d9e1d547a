/*
 * Lists, pops up and runs the context menu of a path, made from the applications the desktop
 * offers for it. The three shell functions first check that the path exists, then have build_menu
 * number the items and pass them through the filter. No menu is kept between calls, so an id from
 * an earlier listing is looked up in a newly built menu. The item that find_item returns goes to
 * run_item, which launches the application.
 */
#include "open_with/context_menu.h"

#include "common/text.h"
#include "open_with/path_checks.h"
#include "platform/platform_adapter.h"

#include <algorithm>
#include <mutex>
#include <sys/stat.h>

namespace qf::open_with {

namespace {

// Starts with a space because it is appended directly to a message.
constexpr char const* INVALID_ARG = " (0x80070057)";

// The menu of a path: "Open" with the default application, then "Open With" and every application.
std::optional<std::string> build_menu(
    platform::DesktopApps const& apps, std::string const& path, std::vector<ContextMenuItem>& out)
{
    // The returned text is the error, so an empty optional means success; the output list is left
    // untouched on failure.
    auto choices = apps.app_choices_for_path(path);
    if (!choices)
        return "Failed to get IContextMenu: " + choices.error().message;
    // Counting starts at 1 because 0 marks a submenu here, a dismissed popup in PopupChoice and an
    // absent id when invoking.
    std::uint32_t next = 1;
    std::vector<ContextMenuItem> menu;
    // The children start as an empty list, not as no list, so that the loop can append to them and
    // the filter can drop the submenu when nothing was added.
    ContextMenuItem open_with { 0, "Open &With", std::nullopt, std::vector<ContextMenuItem> {} };
    for (auto const& choice : *choices) {
        // The default application appears twice. With default A followed by B, "Open" gets 1, A in
        // the submenu 2 and B 3.
        if (choice.is_default)
            menu.push_back({ next++, "&Open", std::string("open"), std::nullopt });
        open_with.children->push_back({ next++, choice.name, choice.app_id, std::nullopt });
    }
    menu.push_back(std::move(open_with));
    // Filtering does not renumber, so an item it drops leaves a gap in the ids.
    out = filter_context_menu_items(menu);
    return std::nullopt;
}

// Searches depth first and matches command items only, never a submenu itself. A non-null verb
// makes the id irrelevant. The result points into the given list, which must stay alive and
// unchanged while it is used.
ContextMenuItem const* find_item(
    std::vector<ContextMenuItem> const& items, std::uint32_t id, std::string const* verb)
{
    for (auto const& item : items) {
        if (item.children) {
            if (auto const* found = find_item(*item.children, id, verb))
                return found;
        } else if (verb ? item.verb == *verb : item.id == id) {
            return &item;
        }
    }
    return nullptr;
}

// Runs one command item on the path: "open" with the default application, an application's id with it.
std::optional<std::string> run_item(platform::DesktopApps const& apps,
    std::vector<ContextMenuItem> const& menu, ContextMenuItem const& item, std::string const& path)
{
    std::string app_id = *item.verb;
    // Here "open" is an alias and not an application id, so it is exchanged for the verb of the
    // submenu's first entry before launching.
    if (app_id == "open") {
        // The default application is listed first in the "Open With" submenu.
        for (auto const& entry : menu) {
            if (entry.children && !entry.children->empty())
                app_id = *entry.children->front().verb;
        }
    }
    auto launched = apps.launch_app_on_path(app_id, path);
    if (!launched)
        return launched.error().message + " (0x80004005)";
    return std::nullopt;
}

std::string lower(std::string text) { return ascii_lower(text); }

} // namespace

std::vector<ContextMenuItem> filter_context_menu_items(std::vector<ContextMenuItem> const& items)
{
    static constexpr char const* SKIPPED_VERBS[]
        = { "cut", "copy", "link", "paste", "delete", "rename", "properties", "pintostartscreen" };
    std::vector<ContextMenuItem> out;
    for (auto const& item : items) {
        ContextMenuItem kept = item;
        // The "&" goes before the tests below, so a name with a marker inside still matches them,
        // and a name of nothing but "&" is dropped as empty.
        kept.name.erase(std::remove(kept.name.begin(), kept.name.end(), '&'), kept.name.end());
        if (kept.name.empty())
            continue;
        auto name = lower(kept.name);
        if (name == "pin to quick access" || name == "unpin from quick access")
            continue;
        if (kept.children) {
            // The children are filtered before the empty test, so a submenu that loses its last
            // entry here disappears as well.
            kept.children = filter_context_menu_items(*kept.children);
            if (kept.children->empty())
                continue;
            kept.id = 0;
            kept.verb.reset();
        } else if (kept.verb) {
            // An empty verb counts as none: the item stays but can then be found by id only.
            if (kept.verb->empty()) {
                kept.verb.reset();
            } else {
                bool skipped = false;
                // The whole verb is compared without regard to ASCII case, so "Copy" is dropped
                // while "copyaspath" stays.
                for (auto const* verb : SKIPPED_VERBS)
                    skipped = skipped || lower(*kept.verb) == verb;
                if (skipped)
                    continue;
            }
        }
        out.push_back(std::move(kept));
    }
    return out;
}

ContextMenuList shell_get_context_menu(platform::DesktopApps const& apps, std::string const& path)
{
    if (!path_exists(path))
        return { false, {}, "Path not found: " + path };
    std::vector<ContextMenuItem> menu;
    if (auto failed = build_menu(apps, path, menu))
        return { false, {}, *failed };
    return { true, std::move(menu), std::nullopt };
}

// Tries the id first and falls back to the verb when the id is 0, unknown or fails to launch. An
// id of 99 that is not in the menu, given with the verb "open", still starts the default
// application.
ContextMenuInvoke shell_invoke_context_menu_item(platform::DesktopApps const& apps, std::string const& path,
    std::uint32_t command_id, std::optional<std::string> const& verb)
{
    if (!path_exists(path))
        return { false, "Path not found: " + path };
    std::vector<ContextMenuItem> menu;
    if (auto failed = build_menu(apps, path, menu))
        return { false, *failed };
    // Tested before either attempt, so such a verb stops the call even when the id alone would
    // have worked.
    if (verb && verb->find('\0') != std::string::npos)
        return { false, std::string("InvokeCommand failed: Invalid command verb") + INVALID_ARG };
    std::optional<std::string> error;
    if (command_id != 0) {
        if (auto const* item = find_item(menu, command_id, nullptr))
            error = run_item(apps, menu, *item, path);
        else
            error = std::string("Invalid command id") + INVALID_ARG;
        if (!error)
            return { true, std::nullopt };
    }
    if (verb) {
        auto const* item = find_item(menu, 0, &*verb);
        auto by_verb = item
            ? run_item(apps, menu, *item, path)
            : std::optional<std::string>(std::string("No menu item has this verb") + INVALID_ARG);
        if (!by_verb)
            return { true, std::nullopt };
        // When both attempts fail, the error of the id is the one reported.
        if (!error)
            error = by_verb;
    }
    // Still no error here means that the id was 0 and no verb was given, so nothing was tried.
    if (!error)
        error = std::string("Invalid command id") + INVALID_ARG;
    return { false, "InvokeCommand failed: " + *error };
}

ContextMenuShow shell_show_context_menu(platform::DesktopApps const& apps,
    ContextMenuPresenter const& presenter, std::string const& path, std::int32_t x, std::int32_t y)
{
    if (!path_exists(path))
        return { false, false, "Path not found: " + path };
    std::vector<ContextMenuItem> menu;
    if (auto failed = build_menu(apps, path, menu))
        return { false, false, *failed };
    // No application takes the file's type: an empty popup would only flash, so say why instead.
    if (menu.empty())
        return { false, false, "No applications are registered for this item" };
    // Calling an empty std::function would throw, so a missing window is answered here instead.
    if (!presenter)
        return { false, false, "Failed to create popup menu: no window to show it on" };
    auto choice = presenter(menu, x, y);
    // The error is read before the choice, because the choice defaults to 0 and a failed popup
    // would otherwise pass for a dismissed one.
    if (choice.error)
        return { false, false, "Failed to create popup menu: " + *choice.error };
    if (choice.chosen == 0)
        return { true, true, std::nullopt };
    // The lookup uses the very list that was shown, so the ids agree with what was on the screen.
    auto const* item = find_item(menu, choice.chosen, nullptr);
    auto error = item ? run_item(apps, menu, *item, path)
                      : std::optional<std::string>(std::string("Invalid command id") + INVALID_ARG);
    if (error)
        return { false, false, "InvokeCommand failed: " + *error };
    return { true, false, std::nullopt };
}
} // namespace qf::open_with
