/*
 * Finds the tools a path can be opened in, lists them and starts one. Built-in tools come from the
 * platform's detection and take their traits from a fixed table, while custom tools come with
 * their traits from a JSON setting. ide_list_apps joins both kinds into entries and sorts them by
 * the order setting; ide_open_path resolves a single id and starts that tool on the path. Settings
 * and detection are consulted again on each call, so a change takes effect without any refresh
 * step.
 */
#include "open_with/open_tools.h"

#include "common/json_full.h"
#include "common/text.h"
#include "ipc/answers.h"
#include "open_with/path_checks.h"
#include "platform/platform_adapter.h"
#include "settings/settings_store.h"

#include <algorithm>
#include <map>
#include <sys/stat.h>

namespace qf::open_with {

namespace {

// The id goes into the key unchanged: "vscode" gives "core.openTool.vscode.path". Listing and
// resolving share these two helpers, which keeps them on the same settings.
std::string path_key(std::string const& id) { return "core.openTool." + id + ".path"; }
std::string enabled_key(std::string const& id) { return "core.openTool." + id + ".enabled"; }

// The JSON array of a setting's text; white space may surround it, nothing else may follow.
std::optional<Json> setting_array(settings::SettingReader const& settings, std::string const& key)
{
    // Blank text, broken JSON and a value that is not an array all end as an empty optional, so
    // callers treat a damaged setting like an unset one.
    std::string text(trim_unicode_space(settings.read_string(key)));
    if (text.empty())
        return std::nullopt;
    auto parsed = parse_json(text);
    if (!parsed || !parsed->is_array())
        return std::nullopt;
    return parsed;
}

// On failure the output may already hold the strings before the bad item, so a caller has to
// discard it, as the callers here do.
bool string_list(Json const& value, std::vector<std::string>& out)
{
    if (!value.is_array())
        return false;
    for (auto const& item : value) {
        if (!item.is_string())
            return false;
        out.push_back(item.get<std::string>());
    }
    return true;
}

// The id, name and path must be present as strings. The other fields may be missing, but one that
// is present with a wrong type rejects the whole tool. Unknown keys are ignored.
std::optional<CustomOpenTool> parse_custom(Json const& item)
{
    if (!item.is_object())
        return std::nullopt;
    CustomOpenTool tool;
    for (auto [key, target] :
        { std::pair { "id", &tool.id }, { "name", &tool.name }, { "path", &tool.path } }) {
        auto found = item.find(key);
        if (found == item.end() || !found->is_string())
            return std::nullopt;
        *target = found->get<std::string>();
    }
    // Returns false only for a value of the wrong type; a missing key returns true and leaves the
    // member's default in place.
    auto flag = [&](char const* key, bool& target) {
        auto found = item.find(key);
        if (found == item.end())
            return true;
        if (!found->is_boolean())
            return false;
        target = found->get<bool>();
        return true;
    };
    if (!flag("enabled", tool.enabled) || !flag("foldersOnly", tool.traits.folders_only)
        || !flag("supportsProject", tool.traits.supports_project))
        return std::nullopt;
    if (auto found = item.find("projectOpenMode"); found != item.end()) {
        // The comparison is exact, so "Workspace" with a capital rejects the tool instead of
        // falling back to the default mode.
        if (!found->is_string() || (*found != "workspace" && *found != "contextFile"))
            return std::nullopt;
        tool.traits.project_open_mode = found->get<std::string>();
    }
    if (auto found = item.find("projectArgs");
        found != item.end() && !string_list(*found, tool.traits.project_args))
        return std::nullopt;
    if (auto found = item.find("fileExtensions");
        found != item.end() && !string_list(*found, tool.traits.file_extensions))
        return std::nullopt;
    return tool;
}

} // namespace

OpenToolTraits builtin_open_tool_traits(std::string const& id)
{
    // Built once, on the first call, which C++ guards against concurrent callers; being const
    // afterwards, the table can be read without a lock.
    static std::map<std::string, OpenToolTraits> const table = [] {
        std::map<std::string, OpenToolTraits> t;
        for (auto const* project :
            { "vscode", "cursor", "trae", "qwenwork", "sublime", "windsurf", "idea", "pycharm", "webstorm" })
            t[project].supports_project = true;
        t["qoder"].supports_project = true;
        t["qoder"].project_open_mode = "contextFile";
        t["notepadpp"].file_extensions = { "*" };
        // Extensions are stored in lower case without a dot, so whatever is compared with them
        // must be brought to the same form.
        t["sevenzip"].file_extensions
            = { "zip", "7z", "rar", "tar", "gz", "tgz", "bz2", "xz", "zst", "iso", "cab" };
        t["chrome"].file_extensions = { "html", "htm", "xhtml", "svg", "pdf" };
        // Copies the list set just above, so the order of these two statements matters: the other
        // way round the copy would be empty.
        t["edge"].file_extensions = t["chrome"].file_extensions;
        t["vlc"].file_extensions = { "mp4", "mkv", "avi", "mov", "wmv", "flv", "webm", "m4v", "mp3", "flac",
            "wav", "aac", "ogg", "opus", "m4a" };
        return t;
    }();
    // An id outside the table gets default traits, and the lookup adds nothing to the table.
    auto found = table.find(id);
    return found == table.end() ? OpenToolTraits {} : found->second;
}

// The list is all or nothing: of three items with a malformed second one, none is returned.
// Setting order is kept.
std::vector<CustomOpenTool> read_custom_open_tools(settings::SettingReader const& settings)
{
    auto array = setting_array(settings, "core.openTool.custom");
    if (!array)
        return {};
    std::vector<CustomOpenTool> out;
    for (auto const& item : *array) {
        auto tool = parse_custom(item);
        if (!tool)
            return {};
        out.push_back(std::move(*tool));
    }
    return out;
}

// Ranks an entry by the first position of its id in the setting. Ids not listed share the rank
// after the last, and the stable sort keeps their previous order. With the order b, a and the
// entries a, c, b, the ranks are 1, 2 and 0, which gives b, a, c. An unusable setting leaves the
// entries as they are.
void sort_open_tools_by_order(settings::SettingReader const& settings, std::vector<OpenToolEntry>& entries)
{
    auto array = setting_array(settings, "core.openTool.order");
    if (!array)
        return;
    std::vector<std::string> order;
    if (!string_list(*array, order))
        return;
    auto rank = [&](std::string const& id) {
        auto found = std::find(order.begin(), order.end(), id);
        return static_cast<std::size_t>(found - order.begin());
    };
    std::stable_sort(entries.begin(), entries.end(),
        [&](OpenToolEntry const& a, OpenToolEntry const& b) { return rank(a.id) < rank(b.id); });
}

// Keeps tools that could not be found, marked "none", so that they can still be shown and
// configured. An id that is both built in and custom yields two entries.
std::vector<OpenToolEntry> ide_list_apps(
    platform::Programs const& programs, settings::SettingReader const& settings)
{
    std::vector<OpenToolEntry> out;
    for (auto const& tool : programs.detect_open_tools()) {
        OpenToolEntry entry;
        entry.id = tool.id;
        entry.name = tool.name;
        entry.configured_path = settings.read_string(path_key(tool.id));
        entry.enabled = settings.read_bool(enabled_key(tool.id), true);
        entry.traits = builtin_open_tool_traits(tool.id);
        entry.builtin = true;
        // A detected path wins, and the configured one is tried only without it; resolve_open_tool
        // follows the same order, so that the listing shows the path that would be started.
        if (tool.path) {
            entry.resolution = "auto";
            entry.resolved_path = *tool.path;
        } else if (auto configured = programs.open_tool_from_path(tool.id, entry.configured_path)) {
            entry.resolution = "configured";
            entry.resolved_path = configured->path;
        } else {
            entry.resolution = "none";
        }
        entry.available = entry.resolution != "none";
        out.push_back(std::move(entry));
    }
    for (auto const& tool : read_custom_open_tools(settings)) {
        OpenToolEntry entry;
        entry.id = tool.id;
        entry.name = tool.name;
        entry.enabled = tool.enabled;
        entry.configured_path = tool.path;
        entry.traits = tool.traits;
        // The path is checked through the platform before the tool counts as available; otherwise
        // the configured path is still reported but no resolved one.
        if (programs.open_tool_from_path(tool.id, tool.path)) {
            entry.resolution = "custom";
            entry.resolved_path = tool.path;
            entry.available = true;
        } else {
            entry.resolution = "none";
        }
        out.push_back(std::move(entry));
    }
    // Sorting comes after both loops so that the setting can place custom tools among the built-in
    // ones; without a usable setting they follow them.
    sort_open_tools_by_order(settings, out);
    return out;
}

// Custom tools are searched first and so take precedence over a built-in one with the same id. The
// enabled flag is only reported, and the caller has to act on it.
std::optional<ResolvedOpenTool> resolve_open_tool(
    platform::Programs const& programs, settings::SettingReader const& settings, std::string const& id)
{
    for (auto const& tool : read_custom_open_tools(settings)) {
        if (tool.id != id)
            continue;
        auto app = programs.open_tool_from_path(tool.id, tool.path);
        // A custom tool with this id that does not resolve ends the search; a built-in tool of the
        // same id is not tried in its place.
        if (!app || !app->path)
            return std::nullopt;
        return ResolvedOpenTool { app->id, app->name, *app->path, tool.traits, tool.enabled };
    }
    // A tool without this setting counts as enabled. The value is read up front because both
    // built-in routes below need it.
    bool enabled = settings.read_bool(enabled_key(id), true);
    for (auto const& tool : programs.detect_open_tools()) {
        // A tool detected without a path is passed over here, which leads on to its configured
        // path.
        if (tool.id == id && tool.path)
            return ResolvedOpenTool { tool.id, tool.name, *tool.path, builtin_open_tool_traits(id), enabled };
    }
    auto app = programs.open_tool_from_path(id, settings.read_string(path_key(id)));
    if (!app || !app->path)
        return std::nullopt;
    return ResolvedOpenTool { app->id, app->name, *app->path, builtin_open_tool_traits(id), enabled };
}

// Checks go from the path to the tool, so with both wrong the path is what gets reported. A
// disabled tool is told apart from an unknown one, which is why resolving returns it with its flag
// instead of hiding it.
OpenResult ide_open_path(platform::Programs const& programs, settings::SettingReader const& settings,
    std::string const& ide_id, std::string const& path)
{
    std::string trimmed(trim_unicode_space(path));
    if (trimmed.empty())
        return OpenResult::failed("Path is empty");
    if (!path_exists(trimmed))
        return OpenResult::failed("Path not found: " + trimmed);
    std::string id(trim_unicode_space(ide_id));
    auto tool = resolve_open_tool(programs, settings, id);
    if (!tool)
        return OpenResult::failed("IDE not found: " + id);
    if (!tool->enabled)
        return OpenResult::failed("IDE disabled in Settings: " + id);
    platform::DetectedApp app { tool->id, tool->name, tool->path, false };
    // A relative target that begins with "-" would read as an option of the tool.
    std::string target = trimmed.front() == '-' ? "./" + trimmed : trimmed;
    // A target of "-a.txt" arrives here as "./-a.txt", while the messages above use the path
    // without that prefix.
    if (auto started = programs.spawn_detached(app, target, {}); !started)
        return OpenResult::failed(started.error().message);
    return OpenResult::ok();
}

// Writes the same keys for each entry, available or not. The resolution is "auto", "configured",
// "custom" or "none", as ide_list_apps set it.
Json open_tool_entry_json(OpenToolEntry const& entry)
{
    Json out = Json::object();
    out["id"] = entry.id;
    out["name"] = entry.name;
    out["enabled"] = entry.enabled;
    out["available"] = entry.available;
    out["resolvedPath"] = ipc::optional_json(entry.resolved_path);
    out["resolution"] = entry.resolution;
    out["configuredPath"] = entry.configured_path;
    out["builtin"] = entry.builtin;
    out["supportsProject"] = entry.traits.supports_project;
    out["projectOpenMode"] = entry.traits.project_open_mode;
    out["foldersOnly"] = entry.traits.folders_only;
    out["projectArgs"] = entry.traits.project_args;
    out["fileExtensions"] = entry.traits.file_extensions;
    return out;
}

} // namespace qf::open_with
