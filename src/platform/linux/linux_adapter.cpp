/*
 * Answers the application's platform questions for Linux, mostly by handing each call to a helper
 * of this host: mounts for drives, locate for search, the desktop module for icons, the session
 * bus for previews. What is worked out here is the path rules, the capability table, disk space,
 * file modes and the preview provider. Path text in Windows form or with a URI scheme goes to the
 * Windows rules and all other text to the POSIX ones, so normalizing and comparing must make that
 * choice in the same way.
 */
#include "platform/linux/linux_adapter.h"

#include "common/app_paths.h"
#include "common/text.h"
#include "platform/linux/app_menu.h"
#include "platform/linux/hidden.h"
#include "platform/linux/mounts.h"
#include "platform/linux/native_search.h"
#include "platform/linux/png_encoder.h"
#include "platform/linux/programs.h"
#include "platform/linux/session_bus.h"
#include "platform/linux/shell_images.h"
#include "platform/paths.h"
#include "platform/shell_clipboard.h"
#include "platform/windows/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>

namespace qf::platform::linux_host {

namespace {

// Shared by normalize_path and path_compare_key, so that a path and its key follow the same rules.
bool windows_rules_apply(std::string_view trimmed)
{
    return is_windows_form(trimmed) || looks_like_uri_scheme(trimmed);
}

// Looks at the environment only, without connecting; a variable that is set but empty counts as
// not set.
bool display_available()
{
    for (auto const* name : { "DISPLAY", "WAYLAND_DISPLAY" }) {
        if (char const* value = std::getenv(name); value && *value)
            return true;
    }
    return false;
}

// Brings two spellings to one name each, amd64 to x86_64 and arm64 to aarch64. Other names pass
// unchanged, and x86_64 is assumed if uname fails.
std::string machine_arch()
{
    struct utsname names { };
    if (::uname(&names) != 0)
        return "x86_64";
    std::string machine = names.machine;
    if (machine == "amd64")
        return "x86_64";
    if (machine == "arm64")
        return "aarch64";
    return machine;
}

} // namespace

// Drops trailing slashes but keeps the root: "/home/" gives "/home" and "///" gives "/". Double
// slashes, "." and ".." inside the path are left alone, and the disk is not consulted.
std::string normalize_posix_path(std::string_view text)
{
    std::string out(trim_path_text(text));
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

std::string LinuxPlatformAdapter::os_name() const { return "linux"; }
std::string LinuxPlatformAdapter::primary_modifier() const { return "ctrl"; }
char LinuxPlatformAdapter::path_separator() const { return '/'; }
bool LinuxPlatformAdapter::case_insensitive_paths() const { return false; }

std::optional<std::filesystem::path> LinuxPlatformAdapter::home_dir() const
{
    // USERPROFILE wins over the usual home folder whenever it is set.
    if (char const* profile = std::getenv("USERPROFILE"))
        return std::filesystem::path(profile); // as it stands, also when empty
    // The qf:: is needed: a plain home_dir here would name this method and call itself.
    auto home = qf::home_dir();
    if (!home)
        return std::nullopt;
    return *home;
}

std::string LinuxPlatformAdapter::normalize_path(std::string_view text) const
{
    auto trimmed = trim_path_text(text);
    if (windows_rules_apply(trimmed))
        return windows::normalize_path(trimmed);
    return normalize_posix_path(trimmed);
}

std::string LinuxPlatformAdapter::path_compare_key(std::string_view text) const
{
    auto trimmed = trim_path_text(text);
    if (windows_rules_apply(trimmed))
        return windows::path_compare_key(trimmed);
    return normalize_posix_path(trimmed); // POSIX names differ by case
}

// Takes the cheap table and replaces the two fields whose answers need a library loaded. Callers
// that cannot wait for that use capabilities_without_probes, where both are false whatever the
// desktop offers.
PlatformCapabilities LinuxPlatformAdapter::capabilities() const
{
    auto c = capabilities_without_probes();
    c.shell_icons = icon_theme_available(); // loads the desktop module
    c.system_tray = session_bus_name_has_owner("org.kde.StatusNotifierWatcher"); // loads GIO
    return c;
}

PlatformCapabilities LinuxPlatformAdapter::capabilities_without_probes() const
{
    PlatformCapabilities c;
    c.os = os_name();
    c.arch = machine_arch();
    c.primary_modifier = primary_modifier();
    c.path_separator = "/";
    c.case_insensitive_paths = false;
    c.shell_icons = false;
    c.system_thumbnails = true;
    // The freedesktop trash of the file operations works on every volume this host mounts.
    c.trash_delete = true;
    c.trash_list_restore = true;
    // True exactly when shell_clipboard_adapter has an adapter to give.
    c.shell_clipboard = shell_clipboard_adapter() != nullptr;
    c.native_open_with_dialog = display_available();
    c.native_context_menu = display_available();
    c.os_shell_verb = true;
    c.registry_autostart = false;
    c.native_autostart = true;
    c.store_build = false;
    c.single_instance = true;
    // The engine name below follows this answer, so the two cannot disagree.
    c.global_search = locate_available();
    c.global_search_engine = c.global_search ? "plocate" : "none";
    c.quick_look_preview = false;
    c.peek_preview = false;
    c.ole_drag_out = false;
    c.native_drag_out = true;
    c.webview_drag_out = false;
    c.hidden_file_attributes = false;
    c.drive_letters = false;
    c.volume_list = true;
    c.system_tray = false;
    c.webview2_required = false;
    c.microphone_permission_precheck = false;
    c.sidecar_native_artifacts = true;
    return c;
}

std::vector<DriveInfo> LinuxPlatformAdapter::list_drives() const
{
    // Reads the mounts on each call, so a volume mounted since the last one is seen.
    return drives_from_mounts(read_system_mounts(), system_drive_probe());
}

std::vector<std::string> LinuxPlatformAdapter::list_network_locations() const
{
    return network_servers(read_system_mounts());
}

// Measures the volume that holds the path, which need not exist itself: the mount point above it
// is what gets asked.
Result<DiskSpace> LinuxPlatformAdapter::disk_space(std::string_view path) const
{
    auto text = normalize_posix_path(path);
    // Without a leading slash there is no mount point to find, and a zero byte would cut the text
    // short in a C call.
    if (text.empty() || text.front() != '/' || text.find('\0') != std::string::npos || is_windows_form(text))
        return Error { "Path has no volume root" };
    // Links are followed as far as the path exists, so a link into another volume measures that volume.
    std::error_code ec;
    auto resolved = std::filesystem::weakly_canonical(text, ec);
    // If resolving fails, the text is used as given. With a volume at /mnt/data, a link /home/a/x
    // into it resolves there, so /mnt/data is measured and not /home.
    auto root = mount_point_of(ec ? text : resolved.string(), read_system_mounts());
    struct statvfs vfs { };
    if (::statvfs(root.c_str(), &vfs) != 0)
        return Error { "GetDiskFreeSpaceExW failed: " + os_error_text(errno) };
    DiskSpace space;
    space.path = root;
    // f_bavail leaves out the blocks reserved for root, so total minus free can exceed what files
    // use. Counts are in units of f_frsize, and the cast makes the product 64 bits wide: 1000
    // blocks of 4096 give 4096000 bytes.
    space.free_bytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    space.total_bytes = static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize;
    return space;
}

// The file status is not used: on this host the name and the folder's ".hidden" file decide.
bool LinuxPlatformAdapter::is_hidden(
    std::filesystem::path const& path, std::filesystem::file_status const&) const
{
    return is_hidden_entry(path);
}

bool LinuxPlatformAdapter::adjusts_main_window_at_setup() const { return false; }

std::vector<DetectedApp> LinuxPlatformAdapter::detect_terminals() const
{
    // The namespace is needed here and in the calls below that share a method's name; without it
    // the method would find itself first.
    return linux_host::detect_terminals();
}
std::vector<DetectedApp> LinuxPlatformAdapter::detect_open_tools() const
{
    return linux_host::detect_open_tools();
}

std::optional<DetectedApp> LinuxPlatformAdapter::open_tool_from_path(
    std::string_view tool_id, std::string_view path) const
{
    return linux_host::open_tool_from_path(tool_id, path);
}

Result<TerminalLaunch> LinuxPlatformAdapter::open_terminal_at(
    DetectedApp const& app, std::filesystem::path const& folder, bool elevated) const
{
    return linux_host::open_terminal_at(app, folder, elevated);
}

Result<void> LinuxPlatformAdapter::spawn_detached(DetectedApp const& app, std::filesystem::path const& target,
    std::vector<std::string> const& extra_args) const
{
    return linux_host::spawn_detached(app, target, extra_args);
}

bool LinuxPlatformAdapter::has_native_global_search() const { return locate_available(); }
NativeSearchStatus LinuxPlatformAdapter::native_search_status() const { return locate_status(); }

Result<NativeSearchPage> LinuxPlatformAdapter::native_search(
    std::string_view query, std::uint32_t max_results, std::uint32_t offset) const
{
    return locate_search(query, max_results, offset);
}

void LinuxPlatformAdapter::kill_process_tree(process::ProcessIdentity const& identity) const
{
    process::kill_tree(identity);
}

std::string LinuxPlatformAdapter::python_command() const { return "python3"; }
std::string LinuxPlatformAdapter::node_command() const { return "node"; }

Result<void> LinuxPlatformAdapter::set_file_mode(
    std::filesystem::path const& path, std::optional<std::uint32_t> mode) const
{
    // No mode means the file keeps the one it has, and that is a success.
    if (!mode)
        return {};
    // Permission bits only: set-user-id, set-group-id and sticky bits never come from a pack or an artifact.
    if (::chmod(path.c_str(), static_cast<mode_t>(*mode & 0777)) != 0)
        return Error { "Failed to set the mode of " + path.string() + ": " + os_error_text(errno) };
    return {};
}

Result<ShellImagePixels> LinuxPlatformAdapter::shell_icon_pixels(
    std::string_view path, std::uint16_t size) const
{
    return linux_host::shell_icon_pixels(path, size);
}

Result<ShellImagePixels> LinuxPlatformAdapter::shell_thumbnail_pixels(
    std::string_view path, std::uint16_t size) const
{
    return linux_host::shell_thumbnail_pixels(path, size);
}

Result<std::string> LinuxPlatformAdapter::shell_thumbnail_png(std::string_view path, std::uint16_t size) const
{
    return linux_host::shell_thumbnail_png(path, size);
}

Result<std::string> LinuxPlatformAdapter::encode_png(
    std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> const& pixels) const
{
    return linux_host::encode_png_rgba(width, height, pixels);
}

Result<std::vector<AppChoice>> LinuxPlatformAdapter::app_choices_for_path(std::string const& path) const
{
    return linux_host::app_choices_for_path(path);
}

Result<void> LinuxPlatformAdapter::launch_app_on_path(
    std::string const& app_id, std::string const& path) const
{
    return linux_host::launch_app_on_path(app_id, path);
}

Result<void> LinuxPlatformAdapter::show_items_in_file_manager(std::vector<std::string> const& uris) const
{
    return linux_host::file_manager_show_items(uris);
}

RecycleBinAdapter* LinuxPlatformAdapter::recycle_bin_adapter() const
{
    // The trash of this host is the file operations' freedesktop trash, which the composition root builds
    // and hands to the commands that use it.
    return nullptr;
}
ShellClipboardAdapter* LinuxPlatformAdapter::shell_clipboard_adapter() const
{
    // The pointer is borrowed, so the caller must not delete it; null means there is no clipboard
    // adapter.
    return host_shell_clipboard_adapter().get();
}
namespace {

// GNOME's previewer over D-Bus, offered while it is on the session bus or can be started by it.
class GnomePreviewProvider : public NativePreviewProvider {
public:
    // Success means the request to the previewer went through as GnomePreviewer::show reports it;
    // the path is not checked for existence here.
    Result<void> open(std::filesystem::path const& path) override
    {
        auto text = path.string();
        if (text.find('\0') != std::string::npos)
            return Error { "The path contains a NUL byte" };
        std::error_code ec;
        // The previewer is another process with its own current folder, so a relative path is
        // resolved against ours before it becomes a URI.
        auto absolute = std::filesystem::absolute(path, ec);
        if (ec)
            return Error { "Cannot preview " + text + ": " + ec.message() };
        return GnomePreviewer::show(file_uri(absolute.string()));
    }
    Result<void> close() override { return GnomePreviewer::close(); }
};

} // namespace

// The provider holds no state, so one static object serves all callers and stays valid until the
// program ends. Availability is asked on every call, so a null answer now may change later and
// should not be kept.
NativePreviewProvider* LinuxPlatformAdapter::native_preview_provider() const
{
    static GnomePreviewProvider provider;
    return GnomePreviewer::available() ? &provider : nullptr;
}

} // namespace qf::platform::linux_host
