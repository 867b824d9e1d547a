/*
 * Checks the size of an RGBA image, wraps its pixels for gdk-pixbuf and returns the encoded PNG
 * bytes or an error message.
 */
#include "platform/linux/desktop_impl.h"
#include "platform/linux/gobject_ptr.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <limits>

namespace qf::platform::desktop_impl {

Result<std::string> encode_png_rgba(
    std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> const& pixels)
{
    if (width == 0 || height == 0)
        return Error { "the image is empty" };
    constexpr auto max_int = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
    // gdk-pixbuf takes int sizes, so both the row length and the whole buffer must fit one. The
    // 64-bit division avoids overflow, and the zero test above keeps the divisor from being zero.
    if (width > max_int / 4 || height > max_int / (4ULL * width))
        return Error { "the image is too large" };
    if (pixels.size() != static_cast<std::uint64_t>(width) * height * 4)
        return Error { "the pixel buffer does not hold width x height x 4 bytes" };
    // The pixbuf borrows the pixels without copying, so the vector must outlive it.
    linux_host::GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE,
        8, static_cast<int>(width), static_cast<int>(height), static_cast<int>(width * 4), nullptr, nullptr));
    if (!pixbuf)
        return Error { "the image cannot be wrapped" };
    gchar* buffer = nullptr;
    gsize length = 0;
    linux_host::GErrorSlot error;
    if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &length, "png", error.out(), nullptr))
        return Error { error.message_or("unknown error") };
    linux_host::GCharPtr owned(buffer);
    // PNG data contains zero bytes, so the length must be passed explicitly.
    return std::string(buffer, length);
}

} // namespace qf::platform::desktop_impl
