// Loads the desktop module from the running program's folder, and the functions of the rest of the
// program that reach it. Nothing here includes the desktop's own headers.

#include "common/app_paths.h"
#include "common/file_io.h"
#include "common/text.h"
#include "platform/clipboard_formats.h"
#include "platform/desktop_module.h"
#include "platform/linux/desktop_entries.h"
#include "platform/linux/png_encoder.h"
#include "platform/linux/shell_images.h"
#include "platform/program_modules.h"

#include <cstdlib>

namespace qf::platform {

namespace {

// The functions of the program that the module calls. The programs link the core as an archive, which
// brings in only what they use themselves; naming these here keeps them in every program, so loading the
// module never fails on a missing symbol (a test loads it in a program that uses none of them).
[[gnu::used]] void const* const MODULE_NEEDS[] = {
    reinterpret_cast<void const*>(&ascii_lower),
    reinterpret_cast<void const*>(&os_error_text),
    reinterpret_cast<void const*>(&write_file_atomic),
    reinterpret_cast<void const*>(&home_dir),
    reinterpret_cast<void const*>(&trim_unicode_space),
    reinterpret_cast<void const*>(&parse_uri_list),
    reinterpret_cast<void const*>(&uri_list),
    reinterpret_cast<void const*>(&gnome_copied_files),
    reinterpret_cast<void const*>(&parse_gnome_copied_files),
    reinterpret_cast<void const*>(&linux_host::xdg_data_dirs),
};

} // namespace

Result<DesktopModule const*> desktop_module()
{
    static auto const module
        = program_module<DesktopModule>(DESKTOP_MODULE_FILE, "qf_desktop_module_v1", "desktop libraries");
    return module;
}

std::shared_ptr<ShellClipboardAdapter> host_shell_clipboard_adapter()
{
    // Only where a display is named; the module, and GTK in it, load on the first clipboard call.
    char const* x11 = std::getenv("DISPLAY");
    char const* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland))
        return nullptr;
    class Deferred final : public ShellClipboardAdapter {
    public:
        Result<void> write(std::vector<std::string> const& paths, std::string const& mode) override
        {
            auto real = QF_TRY(adapter());
            return real->write(paths, mode);
        }
        Result<void> write_text(std::string const& text) override
        {
            auto real = QF_TRY(adapter());
            return real->write_text(text);
        }
        Result<ClipboardFiles> read() override
        {
            auto real = QF_TRY(adapter());
            return real->read();
        }
        Result<void> clear() override
        {
            auto real = QF_TRY(adapter());
            return real->clear();
        }

    private:
        static Result<std::shared_ptr<ShellClipboardAdapter>> adapter()
        {
            auto module = QF_TRY(desktop_module());
            auto real = module->shell_clipboard();
            if (!real)
                return Error { "Cannot open the display for the clipboard" };
            return real;
        }
    };
    static auto deferred = std::make_shared<Deferred>();
    return deferred;
}

namespace linux_host {

Result<std::string> encode_png_rgba(
    std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> const& pixels)
{
    auto module = QF_TRY(desktop_module());
    return module->encode_png_rgba(width, height, pixels);
}

Result<ShellImagePixels> shell_icon_pixels(std::string_view path, std::uint16_t size)
{
    auto module = QF_TRY(desktop_module());
    return module->shell_icon_pixels(path, size);
}

Result<ShellImagePixels> shell_thumbnail_pixels(std::string_view path, std::uint16_t size)
{
    auto module = QF_TRY(desktop_module());
    return module->shell_thumbnail_pixels(path, size);
}

Result<std::string> shell_thumbnail_png(std::string_view path, std::uint16_t size)
{
    auto module = QF_TRY(desktop_module());
    return module->shell_thumbnail_png(path, size);
}

bool icon_theme_available()
{
    auto module = desktop_module();
    return module && (*module)->icon_theme_available();
}

} // namespace linux_host

} // namespace qf::platform
