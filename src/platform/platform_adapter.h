#pragma once

// The one place where the back end asks the host about paths, drives, free space, hidden files,
// terminals, tools, child processes, shell images, desktop applications, the trash, the shell clipboard
// and host search or preview services. One process-wide instance, in narrow parts: the program hands each
// subsystem references to the parts it uses.

#include "common/process.h"
#include "common/result.h"
#include "platform/capabilities.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qf::platform {

// Defined with the file operations; handed out here.
class RecycleBinAdapter;
class ShellClipboardAdapter;

enum class DriveKind { Fixed, Removable, Remote, Cdrom, Ramdisk, Unknown };

// "fixed", "removable", "remote", "cdrom", "ramdisk", "unknown".
char const* drive_kind_name(DriveKind kind);

// One volume. On this host `letter` is empty and `path` is the mount point.
struct DriveInfo {
    std::string letter;
    std::string path;
    std::string label;
    DriveKind kind { DriveKind::Unknown };
};

struct DiskSpace {
    std::string path; // the volume root that was measured
    std::uint64_t free_bytes { 0 }; // available to the calling user
    std::uint64_t total_bytes { 0 };
};

// A terminal or tool that may be installed; `path` is absent when it was not found.
struct DetectedApp {
    std::string id;
    std::string name;
    std::optional<std::string> path;
    bool supports_elevation { false };
};

enum class TerminalLaunch { Launched, Cancelled };

// RGBA, rows top to bottom, exactly 4 * width * height bytes, alpha as the image source gives it.
struct ShellImagePixels {
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
    std::vector<std::uint8_t> pixels;
};

struct NativeSearchStatus {
    bool available { false };
    std::string detail;
};

struct NativeSearchHit {
    std::string name;
    std::string path; // "/" as separator
    bool is_dir { false };
};

struct NativeSearchPage {
    std::vector<NativeSearchHit> hits;
    std::uint64_t total_count { 0 };
    std::uint64_t offset { 0 };
};

// A host service that previews files in a window of its own.
class NativePreviewProvider {
public:
    virtual ~NativePreviewProvider() = default;
    virtual Result<void> open(std::filesystem::path const& path) = 0;
    virtual Result<void> close() = 0;
};

// The host seen through the narrow parts below: each subsystem is handed the parts it uses, and tests hand
// in fakes from tests/support/ instead.

// Path text rules of the host.
class PathRules {
public:
    virtual ~PathRules() = default;
    virtual std::string os_name() const = 0;
    virtual std::string primary_modifier() const = 0;
    virtual char path_separator() const = 0;
    virtual bool case_insensitive_paths() const = 0;
    virtual std::string normalize_path(std::string_view text) const = 0;
    virtual std::string path_compare_key(std::string_view text) const = 0;
};

// What the host is and offers.
class HostInfo {
public:
    virtual ~HostInfo() = default;
    virtual std::optional<std::filesystem::path> home_dir() const = 0;
    virtual PlatformCapabilities capabilities() const = 0;
    // The same facts without the ones that probe the desktop (the icon theme, the session bus): those
    // answer false. Costs no library load, for readers such as the settings schema that use none of them.
    virtual PlatformCapabilities capabilities_without_probes() const { return capabilities(); }
    virtual bool adjusts_main_window_at_setup() const = 0;
    virtual std::string python_command() const = 0;
    virtual std::string node_command() const = 0;
};

// Volumes and the host's view of entries.
class FileSystemHost {
public:
    virtual ~FileSystemHost() = default;
    virtual std::vector<DriveInfo> list_drives() const = 0;
    virtual std::vector<std::string> list_network_locations() const = 0;
    // Error texts: "Path has no volume root", "GetDiskFreeSpaceExW failed: {}".
    virtual Result<DiskSpace> disk_space(std::string_view path) const = 0;
    // `status` is the entry's metadata as the caller read it (not following links).
    virtual bool is_hidden(
        std::filesystem::path const& path, std::filesystem::file_status const& status) const = 0;
    virtual Result<void> set_file_mode(
        std::filesystem::path const& path, std::optional<std::uint32_t> mode) const = 0;
};

// Installed terminals and tools, and the programs started from them.
class Programs {
public:
    virtual ~Programs() = default;
    virtual std::vector<DetectedApp> detect_terminals() const = 0;
    virtual std::vector<DetectedApp> detect_open_tools() const = 0;
    virtual std::optional<DetectedApp> open_tool_from_path(
        std::string_view tool_id, std::string_view path) const = 0;
    // Error texts: "Terminal not available: {id}", "Could not launch {name} for {folder}".
    virtual Result<TerminalLaunch> open_terminal_at(
        DetectedApp const& app, std::filesystem::path const& folder, bool elevated) const = 0;
    // Starts app.path with the extra arguments and then the target. Error texts: "IDE not found: {id}",
    // "Failed to launch IDE: {reason}".
    virtual Result<void> spawn_detached(DetectedApp const& app, std::filesystem::path const& target,
        std::vector<std::string> const& extra_args) const = 0;
    // Kills the process and all its descendants, only while the identity still names the process that was
    // started (remember it from process::Child::identity()). Never reports anything.
    virtual void kill_process_tree(process::ProcessIdentity const& identity) const = 0;
};

// The desktop's applications for a path, from its MIME associations.
struct AppChoice {
    std::string app_id; // the desktop id, such as "org.gnome.TextEditor.desktop"
    std::string name;
    bool is_default { false };
};

class DesktopApps {
public:
    virtual ~DesktopApps() = default;
    // The applications registered for the path's content type, the default first.
    virtual Result<std::vector<AppChoice>> app_choices_for_path(std::string const& path) const = 0;
    // Starts the application (its own argument vector from the desktop entry) on the path.
    virtual Result<void> launch_app_on_path(std::string const& app_id, std::string const& path) const = 0;
    // Asks the desktop's file manager to show these items (file URIs) selected in their folders; an
    // error when no file manager takes the request.
    virtual Result<void> show_items_in_file_manager(std::vector<std::string> const& uris) const
    {
        (void)uris;
        return Error { "no file manager is reachable" };
    }
};

// Icons and thumbnails of paths, and the PNG encoder their data URLs use.
class ShellImages {
public:
    virtual ~ShellImages() = default;
    // Exactly size x size. Error text: "shell icon failed: " + PathDoesNotExist | NullIconSize | Failed.
    virtual Result<ShellImagePixels> shell_icon_pixels(std::string_view path, std::uint16_t size) const = 0;
    virtual Result<ShellImagePixels> shell_thumbnail_pixels(
        std::string_view path, std::uint16_t size) const = 0;
    // A thumbnail the host has already made, as the PNG file it keeps (possibly larger than `size`), to be
    // served without decoding and encoding it again; an error when there is none.
    virtual Result<std::string> shell_thumbnail_png(std::string_view path, std::uint16_t size) const
    {
        (void)path;
        (void)size;
        return Error { "no cached thumbnail" };
    }
    // The bytes of a PNG file of straight RGBA pixels, or the encoder's message.
    virtual Result<std::string> encode_png(
        std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> const& pixels) const = 0;
};

// The host's search engine.
class NativeSearch {
public:
    virtual ~NativeSearch() = default;
    virtual bool has_native_global_search() const = 0;
    virtual NativeSearchStatus native_search_status() const = 0;
    virtual Result<NativeSearchPage> native_search(
        std::string_view query, std::uint32_t max_results, std::uint32_t offset) const = 0;
};

// The host's services with state of their own; null when the host has none.
class HostServices {
public:
    virtual ~HostServices() = default;
    virtual RecycleBinAdapter* recycle_bin_adapter() const = 0;
    virtual ShellClipboardAdapter* shell_clipboard_adapter() const = 0;
    virtual NativePreviewProvider* native_preview_provider() const = 0;
};

// The whole host: every part in one object.
class PlatformAdapter
    : public PathRules
    , public HostInfo
    , public FileSystemHost
    , public Programs
    , public DesktopApps
    , public ShellImages
    , public NativeSearch
    , public HostServices { };

// The process-wide adapter, created on first use (thread-safe), never destroyed before exit.
PlatformAdapter& platform_adapter();

} // namespace qf::platform
