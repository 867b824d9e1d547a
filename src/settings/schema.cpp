/*
 * Builds the list of built-in settings and turns enum values and whole rows into the form the
 * schema reply uses. build_settings_schema passes each row through make, taking most from literal
 * calls and two per entry from OPEN_TOOLS, and hands back a new vector on each call. The settings
 * store derives its defaults and the keys to protect from such rows. A row's key is what ties it
 * to a stored value, so a renamed key no longer finds what was saved under the old one.
 */
#include "settings/schema.h"

#include <array>

namespace qf::settings {

namespace {

using Kind = SettingValueKind;
using Tier = SettingTier;

// Takes the fields in the order the table is easiest to read, which differs from the order in the
// struct. `hidden` and `secret` are not parameters, so rows made here keep both at false; the
// built-in credentials are picked out by is_credential_key instead. Nothing compares the default
// with the kind or the allowed values, so whoever adds a row has to keep them in step.
SettingDefinition make(std::string key, Tier tier, Kind kind, Json default_value, std::string title,
    std::string description, std::optional<std::vector<std::string>> enum_values = {})
{
    SettingDefinition definition;
    definition.key = std::move(key);
    definition.tier = tier;
    definition.title = std::move(title);
    definition.description = std::move(description);
    definition.value_kind = kind;
    definition.enum_values = std::move(enum_values);
    definition.default_value = std::move(default_value);
    return definition;
}

// One entry yields two settings. The members are plain pointers to literals, which lets the whole
// table be constexpr.
struct OpenTool {
    // Becomes the middle of both setting keys, so it has to be unique in the table and stay as it
    // is once values are stored.
    char const* id;
    char const* name;
    char const* path_hint; // the name of what the path row points at
};

// The open-tool catalogue's order; each tool has an enabled row and a path row.
constexpr std::array<OpenTool, 15> OPEN_TOOLS { {
    { "vscode", "Visual Studio Code", "VS Code app" },
    { "cursor", "Cursor", "Cursor app" },
    { "trae", "Trae", "Trae app" },
    { "qoder", "Qoder CN", "Qoder CN app" },
    { "qwenwork", "QwenWork", "QwenWorkCN.exe" },
    { "sublime", "Sublime Text", "sublime_text.exe" },
    { "notepadpp", "Notepad++", "notepad++.exe" },
    { "windsurf", "Windsurf", "Windsurf.exe" },
    { "idea", "IntelliJ IDEA", "idea64.exe" },
    { "pycharm", "PyCharm", "pycharm64.exe" },
    { "webstorm", "WebStorm", "webstorm64.exe" },
    { "sevenzip", "7-Zip File Manager", "7zFM.exe" },
    { "chrome", "Google Chrome", "chrome.exe" },
    { "edge", "Microsoft Edge", "msedge.exe" },
    { "vlc", "VLC media player", "vlc.exe" },
} };

// The enabled row of VS Code names it by its short name.
std::string shown_name(OpenTool const& tool)
{
    // Wrapping the id in a string compares characters; two bare pointers would compare addresses.
    return std::string(tool.id) == "vscode" ? "VS Code" : tool.name;
}

// VS Code is shortened here too, while the other tools use their full name: `edge` gives
// "Microsoft Edge path".
std::string path_title(OpenTool const& tool)
{
    return std::string(tool.id) == "vscode" ? "VS Code path" : std::string(tool.name) + " path";
}

} // namespace

// Gives the word written as `tier` in the schema reply. The return after the switch serves only a
// value outside the enumerators; a new tier without its own case would be reported as "core".
char const* tier_name(SettingTier tier)
{
    switch (tier) {
    case SettingTier::Core:
        return "core";
    case SettingTier::Power:
        return "power";
    case SettingTier::Experimental:
        return "experimental";
    }
    return "core";
}

// Gives the word written as `valueKind` in the schema reply. The spelling is camel case, as in
// "stringArray", and differs from the enumerator names. A new kind without a case here would be
// reported as "string".
char const* value_kind_name(SettingValueKind kind)
{
    switch (kind) {
    case SettingValueKind::Boolean:
        return "boolean";
    case SettingValueKind::String:
        return "string";
    case SettingValueKind::Number:
        return "number";
    case SettingValueKind::StringArray:
        return "stringArray";
    case SettingValueKind::Enum:
        return "enum";
    }
    return "string";
}

// Compares whole keys, with no prefix matching. The store seals a value on saving when its key is
// listed here or its row is marked secret, so a new built-in credential needs its key added here.
// A renamed one has to change both here and in the table.
bool is_credential_key(std::string const& key)
{
    return key == "power.sttApiKey" || key == "power.zoltKnowledgeServiceToken"
        || key == "power.zoltKnowledgeSecretAgentToken";
}

// The order of the calls below is the order of the returned rows.
std::vector<SettingDefinition> build_settings_schema()
{
    std::vector<SettingDefinition> rows;
    // 49 rows written out plus 2 for each of the 15 open tools make 79. This only reserves room:
    // another count would still work, at the cost of a reallocation or some spare capacity.
    rows.reserve(79);
    // Forwards to make, so the allowed values can be left out at the end. The generic parameters
    // cannot deduce a type from a bare braced list, which is why the enum rows spell out `List {
    // ... }`.
    auto add = [&](auto&&... args) { rows.push_back(make(std::forward<decltype(args)>(args)...)); };
    using List = std::vector<std::string>;

    // As in the other Enum rows, the default is itself one of the allowed values; keep that true
    // when editing either.
    add("core.language", Tier::Core, Kind::Enum, "system", "Language",
        "UI language: en | zh-CN | zh-TW | ja | de | fr | system",
        List { "en", "zh-CN", "zh-TW", "ja", "de", "fr", "system" });
    add("core.theme", Tier::Core, Kind::Enum, "system", "Theme", "Color theme: light | dark | system",
        List { "light", "dark", "system" });
    add("core.defaultLocation", Tier::Core, Kind::String, "", "Default location",
        "OS path opened by the Home button (default: resolved home directory)");
    add("core.projectsRoot", Tier::Core, Kind::String, "", "Projects Root",
        "Folder that holds Project Workspaces (default: app config projects dir)");
    add("core.startupPage", Tier::Core, Kind::Enum, "navigator", "Startup page",
        "First page after launch: navigator | projects | discovery",
        List { "navigator", "projects", "discovery" });
    add("core.showHidden", Tier::Core, Kind::Boolean, false, "Show hidden items",
        "Include hidden files/folders in Kernel listings");
    add("core.listDensity", Tier::Core, Kind::Enum, "standard", "List density",
        "File list density; chrome stays Standard. Default: standard", List { "standard", "compact" });
    // The tier is set row by row and does not follow from the key: this `core.` key is Power, and
    // `update.autoCheck` further down is Core.
    add("core.everythingPreferred", Tier::Power, Kind::Boolean, true, "Everything preferred",
        "Prefer Everything IPC for Discovery when available");
    add("core.extensionsEnabled", Tier::Power, Kind::Boolean, true, "Extensions enabled",
        "Master switch for the extension host");
    add("core.launchAtStartup", Tier::Core, Kind::Boolean, false, "Launch at startup",
        "Start Quenfold when you sign in");
    add("core.launchAtStartupHidden", Tier::Core, Kind::Boolean, false, "Start hidden to tray",
        "When launched at login, hide the main window to the system tray");
    add("core.closeBehavior", Tier::Core, Kind::Enum, "ask", "When closing the window",
        "Ask each time, hide to the system tray, or quit the app", List { "ask", "tray", "quit" });
    // The default has to be an array to fit the kind. Json::array() gives an empty one, where a
    // default-constructed Json would be null.
    add("core.discoveryBlacklist", Tier::Core, Kind::StringArray, Json::array(),
        "Discovery directory blacklist",
        "Directories excluded from Discovery search results (one path per line in Settings)");
    add("core.newFolderDefaultName", Tier::Core, Kind::String, "", "Default new folder name",
        "Suggested name when creating a folder (default: current language name)");
    add("core.newFileDefaultName", Tier::Core, Kind::String, "", "Default new file name",
        "Suggested name when creating a file (default: current language name)");
    // The four tool names are ids from OPEN_TOOLS, but the list is written by hand: a tool added
    // to that table does not become a choice here.
    add("core.fileDoubleClickAction", Tier::Core, Kind::Enum, "systemDefault", "File double-click action",
        "What happens when double-clicking a file in the Navigator (AIA-118)",
        List { "systemDefault", "openWithDialog", "reveal", "vscode", "cursor", "trae", "qoder", "none" });
    add("core.navigatorViewMode", Tier::Core, Kind::Enum, "details", "Navigator view",
        "Icon, list, details, tiles or content view",
        List { "iconsExtraLarge", "iconsLarge", "iconsMedium", "iconsSmall", "list", "details", "tiles",
            "content" });
    // Still a full row, so the defaults built from this schema contain the key alongside
    // core.navigatorGroupBy.
    add("core.navigatorGroupByType", Tier::Core, Kind::Boolean, false, "Group by type (legacy)",
        "Pre-v17 boolean grouping switch; migrated into core.navigatorGroupBy");
    add("core.navigatorSortColumn", Tier::Core, Kind::Enum, "name", "Sort by",
        "Navigator list sort field: name | size | modified | type",
        List { "name", "size", "modified", "type" });
    // The stored values are the short forms `asc` and `desc`; the longer words appear only in the
    // text shown to people.
    add("core.navigatorSortDirection", Tier::Core, Kind::Enum, "asc", "Sort direction",
        "Navigator list sort direction: ascending | descending", List { "asc", "desc" });
    add("core.navigatorGroupBy", Tier::Core, Kind::Enum, "none", "Group by",
        "Navigator list grouping field: none | name | size | modified | type",
        List { "none", "name", "size", "modified", "type" });
    add("core.navigatorGroupDirection", Tier::Core, Kind::Enum, "asc", "Group direction",
        "Navigator group bucket order: ascending | descending", List { "asc", "desc" });
    // The literal makes the default a JSON integer. The range 1..5 stands only in the description,
    // since SettingDefinition has no field for limits.
    add("core.navigatorDrillDepth", Tier::Core, Kind::Number, 2, "Drill-through depth",
        "How many levels of subfolders the Navigator flattens when drill-through is on: 1..5");
    add("core.newTabBehavior", Tier::Core, Kind::Enum, "guide", "New tab behavior",
        "What the + new tab control opens: guide page or duplicate the active tab",
        List { "guide", "duplicate" });
    add("core.trackRecentVisits", Tier::Core, Kind::Boolean, true, "Record recent visits",
        "Track folders you open to build the Recent visits list");
    // Holds a JSON object as text, because no setting kind describes an object; whoever uses the
    // value has to parse it.
    add("core.typeCategoryExtensions", Tier::Core, Kind::String, "", "File type category extensions",
        "JSON object mapping navigator type-filter categories to extension lists (empty = built-in "
        "defaults)");
    // Adds the enabled row and then the path row of each tool, in table order. The entry
    // `sevenzip` gives `core.openTool.sevenzip.enabled`, titled "7-Zip File Manager", and
    // `core.openTool.sevenzip.path`, described as "Optional 7zFM.exe path when auto-discovery
    // fails".
    for (auto const& tool : OPEN_TOOLS) {
        // The first operand is made a string because two character pointers cannot be added.
        std::string prefix = std::string("core.openTool.") + tool.id;
        // The title keeps the full name, so the VS Code row is titled "Visual Studio Code" while
        // its description says "VS Code".
        add(prefix + ".enabled", Tier::Core, Kind::Boolean, true, std::string(tool.name),
            "Show " + shown_name(tool) + " in Open with when available");
        add(prefix + ".path", Tier::Core, Kind::String, "", path_title(tool),
            std::string("Optional ") + tool.path_hint + " path when auto-discovery fails");
    }
    // The default is a string of two characters, not a JSON array, to match the String kind;
    // core.openTool.order below does the same. A real array here would contradict the kind.
    add("core.openTool.custom", Tier::Power, Kind::String, "[]", "Custom open tools",
        "JSON array of user-defined open tools (id/name/path/project attributes)");
    add("core.openTool.order", Tier::Power, Kind::String, "[]", "Open tool order",
        "JSON array of open-tool ids ordering the \"Open with\" menus and the Settings list (unlisted ids "
        "fall "
        "back to discovery order)");
    add("power.confirmBeforeDelete", Tier::Power, Kind::Boolean, true, "Confirm before delete",
        "Ask before permanent delete operations");
    add("power.perPathOverridesEnabled", Tier::Power, Kind::Boolean, true, "Per-folder view memory",
        "Apply each folder's saved view (mode + sort) when opening it; save from the folder's properties "
        "view "
        "panel");
    add("power.navigatorLoadSystemView", Tier::Power, Kind::Boolean, false, "Load system view config",
        "When opening a folder, read the system file manager's stored view (mode + sort) and apply it "
        "(Windows "
        "Shell Bags / desktop.ini, macOS .DS_Store)");
    add("power.shortcutGuideEnabled", Tier::Power, Kind::Boolean, true, "Shortcut guide",
        "Hold Ctrl to number tabs, hold Alt to open the work-group menu with numbers");
    add("power.providerPreloadKnowledge", Tier::Power, Kind::Boolean, true, "Preload knowledge provider",
        "Warm zolt://knowledge during provider preload (disable if the knowledge root is huge)");
    // The description repeats the default address, here and in the service URL row below, so a
    // changed port has to be changed in both strings.
    add("power.zoltGatewayUrl", Tier::Power, Kind::String, "http://127.0.0.1:18787", "zolt-file gateway URL",
        "HTTP base URL for the zolt-file resource gateway (default http://127.0.0.1:18787)");
    add("power.zoltKnowledgeServiceUrl", Tier::Power, Kind::String, "http://127.0.0.1:18790",
        "zolt-knowledge service URL",
        "HTTP base URL for the zolt-knowledge content/vault service used by the search palette (default "
        "http://127.0.0.1:18790)");
    // Declared as an ordinary String row; its protection on disk comes from is_credential_key
    // alone.
    add("power.zoltKnowledgeServiceToken", Tier::Power, Kind::String, "", "zolt-knowledge service token",
        "Bearer token for the zolt-knowledge service (KM_SERVICE_TOKEN; empty disables authenticated calls)");
    add("power.zoltKnowledgeDataRoot", Tier::Power, Kind::String, "", "zolt-knowledge data root",
        "Absolute path to the sanitized knowledge working copy root (KM_DATA_ROOT). Empty = defer to the "
        "knowledge service's own settings.yaml. QFD injects this into the managed zolt-knowledge service on "
        "spawn.");
    add("power.zoltKnowledgeSourceId", Tier::Power, Kind::String, "", "zolt-knowledge source id",
        "Source id under the data root to index (KM_SOURCE_ID); index root = <data root>/<source id>. Empty "
        "= "
        "the service default.");
    add("power.zoltKnowledgeSecretScript", Tier::Power, Kind::String, "", "zolt-knowledge vault script",
        "Absolute path to agent_secret.py (KM_SECRET_SCRIPT) enabling the managed knowledge service's vault "
        "channel; empty disables vault reveal/copy.");
    add("power.zoltKnowledgeSecretAgentToken", Tier::Power, Kind::String, "",
        "zolt-knowledge vault agent token",
        "Human-channel caller token for agent_secret.py (KM_SECRET_AGENT_TOKEN); empty disables the vault "
        "channel.");
    add("power.zoltKnowledgeSecretId", Tier::Power, Kind::String, "", "zolt-knowledge vault source id",
        "Desensitization source id passed to agent_secret.py (KM_SECRET_ID); empty disables the vault "
        "channel.");
    add("power.voiceSearchAutoStart", Tier::Power, Kind::Boolean, false, "Voice search auto start",
        "Start voice capture automatically when the search palette opens (AI Add-on voice input)");
    add("power.sttBaseUrl", Tier::Power, Kind::String, "", "Speech-to-text base URL",
        "OpenAI-compatible transcription base URL; POST {baseUrl}/audio/transcriptions (e.g. "
        "https://api.openai.com/v1)");
    add("power.sttModel", Tier::Power, Kind::String, "", "Speech-to-text model",
        "Model name sent to the transcription endpoint (e.g. whisper-1)");
    // Listed in is_credential_key, so the store writes a non-empty key to settings.json in
    // protected form.
    add("power.sttApiKey", Tier::Power, Kind::String, "", "Speech-to-text API key",
        "Bearer key for the transcription endpoint (stored in settings.json; empty disables voice input)");
    add("experimental.debugStatusInTitlebar", Tier::Experimental, Kind::Boolean, false,
        "Debug status in titlebar",
        "Show phase/debug caption in the custom titlebar (hidden in Settings UI; key "
        "retained)");
    add("experimental.previewPane", Tier::Experimental, Kind::Boolean, false, "Preview pane",
        "Show image and plain-text preview beside the Explorer list");
    add("preview.externalProvider", Tier::Experimental, Kind::Enum, "auto", "Preview bridge provider",
        "Space uses QuickLook (named pipe) on Windows, PowerToys Peek, or the built-in pane. On macOS it "
        "uses the "
        "system Quick Look. Missing a bridge does not hard-fail.",
        List { "auto", "peek", "quicklook", "builtin", "off" });
    add("update.autoCheck", Tier::Core, Kind::Boolean, true, "Check for updates automatically",
        "Silently look for a new version shortly after launch and every 24 hours; a found update only shows "
        "a "
        "badge, never a modal");
    return rows;
}

// Builds one object of the schema reply. `secret` is not written, so a field added to
// SettingDefinition reaches the reply only if it is added here as well.
Json definition_to_json(SettingDefinition const& definition)
{
    Json out = Json::object();
    out["key"] = definition.key;
    out["tier"] = tier_name(definition.tier);
    out["title"] = definition.title;
    out["description"] = definition.description;
    out["valueKind"] = value_kind_name(definition.value_kind);
    // Tests whether a list was given, not whether it has entries: a row without one gets no
    // `enumValues` member, while an empty list would be written as `[]`.
    if (definition.enum_values)
        out["enumValues"] = *definition.enum_values;
    // Copied with its own JSON type, so a reader sees `2`, `false` or `[]` and not text.
    out["default"] = definition.default_value;
    if (definition.hidden)
        out["hidden"] = true;
    return out;
}

} // namespace qf::settings
