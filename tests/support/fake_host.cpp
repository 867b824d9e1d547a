/*
 * Backs the test fakes with fixed answers and call records that a test reads afterwards. The image
 * fake counts calls in atomics and keeps the last icon request under its mutex, so the code under
 * test may call it from several threads. PNG encoding goes to the real platform adapter, as do the
 * capabilities when the test set none.
 */
#include "fake_host.h"

#include <thread>

namespace qf::test {

settings::Store const& host_settings()
{
    static settings::Store const store(platform::platform_adapter());
    return store;
}

Result<platform::ShellImagePixels> FakeShellImages::shell_icon_pixels(
    std::string_view path, std::uint16_t size) const
{
    // Counted before the failure switch is read, so failed lookups count too.
    ++icons;
    {
        std::scoped_lock lock(m_mutex);
        m_last_size = size;
        m_last_source = std::string(path);
    }
    if (fail_icons)
        return Error { "shell icon failed: Failed" };
    // Four bytes a pixel: size 16 gives 16 * 16 * 4 = 1024 bytes.
    return platform::ShellImagePixels { size, size,
        std::vector<std::uint8_t>(std::size_t(size) * size * 4, 7) };
}

Result<platform::ShellImagePixels> FakeShellImages::shell_thumbnail_pixels(
    std::string_view, std::uint16_t) const
{
    ++thumbnails;
    // Stands for the time a slow thumbnailer takes; nothing waits on it.
    std::this_thread::sleep_for(thumbnail_delay);
    return Error { "GetImage: none" };
}

Result<std::string> FakeShellImages::encode_png(
    std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> const& pixels) const
{
    return platform::platform_adapter().encode_png(width, height, pixels);
}

std::uint16_t FakeShellImages::last_size() const
{
    std::scoped_lock lock(m_mutex);
    return m_last_size;
}

std::string FakeShellImages::last_source() const
{
    std::scoped_lock lock(m_mutex);
    return m_last_source;
}

platform::PlatformCapabilities FakeHostInfo::capabilities() const
{
    return capability_record ? *capability_record : platform::platform_adapter().capabilities();
}

} // namespace qf::test
