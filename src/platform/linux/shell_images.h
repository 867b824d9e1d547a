#pragma once

// Icons and thumbnails of files as raw RGBA pixels: the freedesktop icon theme by content type, and the
// freedesktop thumbnail cache (read first, then filled by decoding the picture).

#include "platform/platform_adapter.h"

#include <cstdint>
#include <string_view>

namespace qf::platform::linux_host {

// Exactly size x size. The icon theme is used on the GTK thread (gtk_thread.h), one request at a time.
Result<ShellImagePixels> shell_icon_pixels(std::string_view path, std::uint16_t size);

// Exactly size x size: the picture fitted into the square and centred on transparent pixels.
Result<ShellImagePixels> shell_thumbnail_pixels(std::string_view path, std::uint16_t size);

// The PNG file of the thumbnail that the freedesktop cache holds for the file at this size or a bigger one,
// as it is stored (its own edge length), while it still names the file's modification time.
Result<std::string> shell_thumbnail_png(std::string_view path, std::uint16_t size);

// Whether an icon theme is installed in the data folders.
bool icon_theme_available();

} // namespace qf::platform::linux_host
