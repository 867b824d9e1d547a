#pragma once

// What the desktop module implements; only the module's own files and its entry table see these.

#include "platform/desktop_module.h"

namespace qf::platform::desktop_impl {

Result<std::string> encode_png_rgba(
    std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> const& pixels);
Result<ShellImagePixels> shell_icon_pixels(std::string_view path, std::uint16_t size);
Result<ShellImagePixels> shell_thumbnail_pixels(std::string_view path, std::uint16_t size);
Result<std::string> shell_thumbnail_png(std::string_view path, std::uint16_t size);
bool icon_theme_available();
std::shared_ptr<ShellClipboardAdapter> gtk_shell_clipboard();

} // namespace qf::platform::desktop_impl
