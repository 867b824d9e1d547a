#pragma once

// The host facts and feature flags the front end and other subsystems adapt to.

#include "common/json.h"

#include <filesystem>
#include <optional>
#include <string>

namespace qf::platform {

// Fields in the order of the JSON keys of `platform_capabilities`.
struct PlatformCapabilities {
    std::string os;
    std::string arch;
    std::string primary_modifier { "ctrl" };
    std::string path_separator;
    bool case_insensitive_paths { false };
    bool shell_icons { false };
    bool system_thumbnails { false };
    bool trash_delete { false };
    bool trash_list_restore { false };
    bool shell_clipboard { false };
    bool native_open_with_dialog { false };
    bool native_context_menu { false };
    bool os_shell_verb { false };
    bool registry_autostart { false };
    bool native_autostart { false };
    bool store_build { false };
    bool single_instance { false };
    bool global_search { false };
    std::string global_search_engine { "none" };
    bool quick_look_preview { false };
    bool peek_preview { false };
    bool ole_drag_out { false };
    bool native_drag_out { false };
    bool webview_drag_out { false };
    bool hidden_file_attributes { false };
    bool drive_letters { false };
    bool volume_list { false };
    bool system_tray { false };
    bool webview2_required { false };
    bool microphone_permission_precheck { false };
    bool sidecar_native_artifacts { false };
};

// The record as a JSON object with camelCase keys in field order.
Json capabilities_to_json(PlatformCapabilities const& capabilities);

// The store-package marker "msix-startup.json" in `folder`: its top-level boolean member `storeBuild`,
// false in every other case (no file, unreadable, not JSON, not an object, not a boolean).
bool read_store_build_marker(std::filesystem::path const& folder);

// The folder of the running executable; nullopt when it cannot be determined.
std::optional<std::filesystem::path> executable_folder();

} // namespace qf::platform
