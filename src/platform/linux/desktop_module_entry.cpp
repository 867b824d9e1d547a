// The desktop module's table: the one symbol the programs look up after loading it.

#include "platform/linux/desktop_impl.h"

extern "C" __attribute__((visibility("default"))) qf::platform::DesktopModule const* qf_desktop_module_v1()
{
    namespace impl = qf::platform::desktop_impl;
    static constexpr qf::platform::DesktopModule table {
        impl::encode_png_rgba,
        impl::shell_icon_pixels,
        impl::shell_thumbnail_pixels,
        impl::icon_theme_available,
        impl::gtk_shell_clipboard,
        impl::shell_thumbnail_png,
    };
    return &table;
}
