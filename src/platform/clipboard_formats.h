#pragma once

// The clipboard's file-list formats as bytes: the Windows file-drop block (CF_HDROP) and preferred drop
// effect, and the freedesktop forms (x-special/gnome-copied-files, text/uri-list, file URIs).

#include "platform/shell_clipboard.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qf::platform {

std::string encode_hdrop(std::vector<std::string> const& paths);
std::vector<std::string> parse_hdrop(std::string_view block);
std::string encode_drop_effect(std::string_view mode); // 4 bytes, 2 for "cut", else 1
std::string mode_from_drop_effect(std::string_view bytes);

std::optional<std::string> path_from_file_uri(std::string_view uri);
std::string gnome_copied_files(std::vector<std::string> const& paths, std::string_view mode);
std::string uri_list(std::vector<std::string> const& paths);
// Files and mode of a gnome-copied-files text; none when it holds no file list.
std::optional<ClipboardFiles> parse_gnome_copied_files(std::string_view text);
std::vector<std::string> parse_uri_list(std::string_view text);

} // namespace qf::platform
