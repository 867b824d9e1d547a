#pragma once

// The parts of the host that need the desktop's large libraries (GTK for the clipboard, the icon theme
// and pixbufs) live in a module next to the programs, loaded the first time one of them
// is used. A command-line run that never touches them does not load some hundred libraries, which would
// cost it more time and memory than most commands take.

#include "common/result.h"
#include "platform/platform_adapter.h"
#include "platform/shell_clipboard.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qf::platform {

struct DesktopModule {
    Result<std::string> (*encode_png_rgba)(
        std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> const& pixels);
    Result<ShellImagePixels> (*shell_icon_pixels)(std::string_view path, std::uint16_t size);
    Result<ShellImagePixels> (*shell_thumbnail_pixels)(std::string_view path, std::uint16_t size);
    bool (*icon_theme_available)();
    std::shared_ptr<ShellClipboardAdapter> (*shell_clipboard)(); // null without a display
    Result<std::string> (*shell_thumbnail_png)(std::string_view path, std::uint16_t size);
};

// The module, loaded once on first use; an error naming the file when it or its libraries are missing.
Result<DesktopModule const*> desktop_module();

// The file name of the module, looked for in the folder of the running program.
inline constexpr char const* DESKTOP_MODULE_FILE = "libqf-desktop.so";

} // namespace qf::platform

// The module's one exported symbol.
extern "C" qf::platform::DesktopModule const* qf_desktop_module_v1();
