/*
 * Turns the capability record into JSON for a caller and reads two facts from the machine: the
 * folder of the running program and the store marker kept in a folder. The folder answered by one
 * function is a natural input for the marker reader. Nothing is kept between calls, and failures
 * become false or nullopt instead of errors.
 */
#include "platform/capabilities.h"

#include "common/file_io.h"
#include "common/json_full.h"

#include <system_error>

namespace qf::platform {

Json capabilities_to_json(PlatformCapabilities const& c)
{
    // A field added to the record stays out of the answer until it gets an assignment here, placed
    // to match its position in the struct.
    Json out = Json::object();
    out["os"] = c.os;
    out["arch"] = c.arch;
    out["primaryModifier"] = c.primary_modifier;
    out["pathSeparator"] = c.path_separator;
    out["caseInsensitivePaths"] = c.case_insensitive_paths;
    out["shellIcons"] = c.shell_icons;
    out["systemThumbnails"] = c.system_thumbnails;
    out["trashDelete"] = c.trash_delete;
    out["trashListRestore"] = c.trash_list_restore;
    out["shellClipboard"] = c.shell_clipboard;
    out["nativeOpenWithDialog"] = c.native_open_with_dialog;
    out["nativeContextMenu"] = c.native_context_menu;
    out["osShellVerb"] = c.os_shell_verb;
    out["registryAutostart"] = c.registry_autostart;
    out["nativeAutostart"] = c.native_autostart;
    out["storeBuild"] = c.store_build;
    out["singleInstance"] = c.single_instance;
    out["globalSearch"] = c.global_search;
    out["globalSearchEngine"] = c.global_search_engine;
    out["quickLookPreview"] = c.quick_look_preview;
    out["peekPreview"] = c.peek_preview;
    out["oleDragOut"] = c.ole_drag_out;
    out["nativeDragOut"] = c.native_drag_out;
    out["webviewDragOut"] = c.webview_drag_out;
    out["hiddenFileAttributes"] = c.hidden_file_attributes;
    out["driveLetters"] = c.drive_letters;
    out["volumeList"] = c.volume_list;
    out["systemTray"] = c.system_tray;
    out["webview2Required"] = c.webview2_required;
    out["microphonePermissionPrecheck"] = c.microphone_permission_precheck;
    out["sidecarNativeArtifacts"] = c.sidecar_native_artifacts;
    return out;
}

bool read_store_build_marker(std::filesystem::path const& folder)
{
    auto text = read_file_if_exists(folder / "msix-startup.json");
    // Two layers are checked: the outer one is a failed read, the inner one an absent file.
    if (!text || !*text)
        return false;
    auto value = parse_json(**text);
    if (!value || !value->is_object())
        return false;
    auto it = value->find("storeBuild");
    // The type test must come before the conversion, which throws on a mismatch; the text "true"
    // or the number 1 therefore counts as false.
    return it != value->end() && it->is_boolean() && it->get<bool>();
}

std::optional<std::filesystem::path> executable_folder()
{
    std::error_code ec;
    // The error_code overload reports failure without throwing. A link to /opt/app/bin/tool gives
    // /opt/app/bin.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path())
        return std::nullopt;
    return exe.parent_path();
}

} // namespace qf::platform
