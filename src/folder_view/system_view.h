#pragma once

// The view that the desktop's file manager keeps for a folder, read-only. On this host that is the
// KDE-style ".directory" view settings: the file in the folder itself, or, for folders the file
// manager cannot write, its copy below "$XDG_DATA_HOME/dolphin/view_properties/local" followed by the
// folder's path. The Windows shell bags and desktop.ini hints are decoded by platform/windows.

#include "folder_view/folder_view_store.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qf::folder_view {

// The view of a ".directory" text: its view mode, sort and details columns. None without a known mode.
std::optional<FolderView> parse_directory_view_settings(std::string_view text);

// The settings file that holds the folder's view, when there is one.
std::optional<std::filesystem::path> find_view_settings_file(std::string_view folder);

// The reader behind folder_view_read_system: never fails, none when nothing is stored.
std::optional<FolderView> read_system_folder_view(std::string_view folder);

struct DesktopIniReport {
    bool exists { false };
    std::optional<std::string> folder_type, mode, vid, icon_size, sort;
};

struct FolderViewProbe {
    std::string platform;
    bool decoders_ready { false };
    DesktopIniReport desktop_ini;
    std::vector<std::string> notes;
};

FolderViewProbe probe_system_folder_view(std::string_view folder);

} // namespace qf::folder_view
