#pragma once

// Fakes of the host's parts (platform/platform_adapter.h) for tests: each records what it was asked and
// answers what the test set. Tests hand them to the code under test in place of the real host's parts.

#include "platform/platform_adapter.h"
#include "settings/settings_store.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

namespace qf::test {

// The path rules of the real host, for tests of code that takes the rules from its caller.
inline platform::PathRules const& host_rules() { return platform::platform_adapter(); }

// A settings store over the real host with no pack settings, for tests of code that only reads settings
// (a test that changes the overlay builds its own store).
settings::Store const& host_settings();

// Icons of solid pixels (value 7) at the size asked; thumbnails never found. PNG encoding is the host's.
class FakeShellImages final : public platform::ShellImages {
public:
    Result<platform::ShellImagePixels> shell_icon_pixels(
        std::string_view path, std::uint16_t size) const override;
    Result<platform::ShellImagePixels> shell_thumbnail_pixels(
        std::string_view path, std::uint16_t size) const override;
    // The kept thumbnail when the test sets one.
    Result<std::string> shell_thumbnail_png(std::string_view, std::uint16_t) const override
    {
        if (cached_png)
            return *cached_png;
        return Error { "no cached thumbnail" };
    }
    Result<std::string> encode_png(
        std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> const& pixels) const override;

    std::uint16_t last_size() const;
    std::string last_source() const;

    mutable std::atomic<int> icons { 0 };
    mutable std::atomic<int> thumbnails { 0 };
    std::atomic<bool> fail_icons { false };
    // How long a thumbnail lookup takes before it reports none (a slow thumbnailer).
    std::chrono::milliseconds thumbnail_delay { 0 };
    std::optional<std::string> cached_png;

private:
    mutable std::mutex m_mutex; // Guards m_last_size and m_last_source.
    mutable std::uint16_t m_last_size { 0 };
    mutable std::string m_last_source;
};

// The host's facts with the home folder the test sets (none by default); the capabilities the test sets,
// else the real host's.
class FakeHostInfo final : public platform::HostInfo {
public:
    std::optional<std::filesystem::path> home_dir() const override { return home; }
    platform::PlatformCapabilities capabilities() const override;
    bool adjusts_main_window_at_setup() const override { return false; }
    std::string python_command() const override { return "python3"; }
    std::string node_command() const override { return "node"; }

    std::optional<std::filesystem::path> home;
    std::optional<platform::PlatformCapabilities> capability_record;
};

// The host's services the test sets (none by default).
class FakeHostServices final : public platform::HostServices {
public:
    platform::RecycleBinAdapter* recycle_bin_adapter() const override { return recycle_bin; }
    platform::ShellClipboardAdapter* shell_clipboard_adapter() const override { return clipboard; }
    platform::NativePreviewProvider* native_preview_provider() const override { return preview; }

    platform::RecycleBinAdapter* recycle_bin { nullptr };
    platform::ShellClipboardAdapter* clipboard { nullptr };
    platform::NativePreviewProvider* preview { nullptr };
};

} // namespace qf::test
