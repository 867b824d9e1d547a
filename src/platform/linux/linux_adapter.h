/*
 * Declares this host's implementation of the PlatformAdapter interface, which callers reach
 * through the base class. The class adds no data members and its methods are const, so a method
 * works from its arguments, from the system, or from state kept outside the object. Failure is
 * reported by the return type: a Result carries an error message, an optional is empty, and a void
 * method gives the caller nothing to test.
 */
#pragma once

// The platform adapter of this host: POSIX paths (Windows-form and URI text keep the Windows rules),
// mounts, statvfs, dot files and ".hidden", process groups, XDG programs, the icon theme and the
// thumbnail cache, the locate database.

#include "platform/platform_adapter.h"

namespace qf::platform::linux_host {

// POSIX text: trimmed, "/" kept, trailing "/" removed except for the root "/".
std::string normalize_posix_path(std::string_view text);

class LinuxPlatformAdapter : public PlatformAdapter {
public:
    std::string os_name() const override;
    std::string primary_modifier() const override;
    char path_separator() const override;
    bool case_insensitive_paths() const override;
    std::optional<std::filesystem::path> home_dir() const override;
    std::string normalize_path(std::string_view text) const override;
    std::string path_compare_key(std::string_view text) const override;
    PlatformCapabilities capabilities() const override;
    PlatformCapabilities capabilities_without_probes() const override;
    std::vector<DriveInfo> list_drives() const override;
    // A plain vector has no room for an error, so a caller cannot tell a failed lookup from a host
    // without network locations.
    std::vector<std::string> list_network_locations() const override;
    Result<DiskSpace> disk_space(std::string_view path) const override;
    bool is_hidden(
        std::filesystem::path const& path, std::filesystem::file_status const& status) const override;
    bool adjusts_main_window_at_setup() const override;
    std::vector<DetectedApp> detect_terminals() const override;
    std::vector<DetectedApp> detect_open_tools() const override;
    // An empty optional means the path was not accepted as a program for this tool, and no reason
    // comes with it.
    std::optional<DetectedApp> open_tool_from_path(
        std::string_view tool_id, std::string_view path) const override;
    // The outcome has three sides: an error, a launch, or a cancelled launch when an elevated
    // start is turned down by the user.
    Result<TerminalLaunch> open_terminal_at(
        DetectedApp const& app, std::filesystem::path const& folder, bool elevated) const override;
    Result<void> spawn_detached(DetectedApp const& app, std::filesystem::path const& target,
        std::vector<std::string> const& extra_args) const override;
    bool has_native_global_search() const override;
    NativeSearchStatus native_search_status() const override;
    Result<NativeSearchPage> native_search(
        std::string_view query, std::uint32_t max_results, std::uint32_t offset) const override;
    // Nothing is returned, so a caller that must know whether the processes are gone has to check
    // for itself.
    void kill_process_tree(process::ProcessIdentity const& identity) const override;
    std::string python_command() const override;
    std::string node_command() const override;
    // The mode is optional, so an implementation has to handle a call that carries none.
    Result<void> set_file_mode(
        std::filesystem::path const& path, std::optional<std::uint32_t> mode) const override;
    Result<ShellImagePixels> shell_icon_pixels(std::string_view path, std::uint16_t size) const override;
    Result<ShellImagePixels> shell_thumbnail_pixels(std::string_view path, std::uint16_t size) const override;
    Result<std::string> shell_thumbnail_png(std::string_view path, std::uint16_t size) const override;
    Result<std::string> encode_png(
        std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> const& pixels) const override;
    Result<std::vector<AppChoice>> app_choices_for_path(std::string const& path) const override;
    Result<void> launch_app_on_path(std::string const& app_id, std::string const& path) const override;
    Result<void> show_items_in_file_manager(std::vector<std::string> const& uris) const override;
    // This and the two accessors below return raw pointers, a type that allows null.
    RecycleBinAdapter* recycle_bin_adapter() const override;
    ShellClipboardAdapter* shell_clipboard_adapter() const override;
    NativePreviewProvider* native_preview_provider() const override;
};

} // namespace qf::platform::linux_host
