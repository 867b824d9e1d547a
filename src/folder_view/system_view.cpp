/*
 * Finds the view a KDE-style file manager stored for a folder and translates it into a FolderView.
 * read_system_folder_view runs the steps in order: find_view_settings_file picks the .directory
 * file, its text is read, and parse_directory_view_settings maps mode, sort and columns. A step
 * that yields nothing ends the chain with an empty result and, when debugging is on, a line on
 * stderr. probe_system_folder_view shares the file search but describes its outcome in notes, next
 * to the hints of the folder's desktop.ini.
 */
#include "folder_view/system_view.h"

#include "common/app_paths.h"
#include "common/file_io.h"
#include "common/text.h"
#include "platform/windows/desktop_ini.h"

#include <cstdio>
#include <cstdlib>

namespace qf::folder_view {

namespace fs = std::filesystem;

namespace {

constexpr char const* VIEW_GROUP = "[Dolphin]";

// Presence alone counts, so an empty value or 0 also turns the output on.
bool debug_enabled() { return std::getenv("QFD_SHELL_BAGS_DEBUG") != nullptr; }

void debug_line(std::string const& line)
{
    if (!debug_enabled())
        return;
    auto text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
}

// The role must be in lower case, which both callers ensure with ascii_lower. For a role without a
// matching column they skip the entry and keep the rest of the view.
std::optional<std::string> column_name(std::string_view role)
{
    if (role == "text")
        return "name";
    if (role == "size")
        return "size";
    if (role == "modificationtime")
        return "modified";
    if (role == "type")
        return "type";
    return std::nullopt;
}

} // namespace

// Raw values are collected first and interpreted after the last line, so the order of keys does
// not matter and a repeated key keeps its last value. A missing or unknown mode discards the whole
// view, while an unknown sort or column is only left out.
std::optional<FolderView> parse_directory_view_settings(std::string_view text)
{
    // Key-file syntax: "[Group]" lines, "key=value" lines, "#" comments; the view lives in one group.
    std::optional<std::string> view_mode, sort_role, sort_order, visible_roles;
    bool in_group = false;
    for (;;) {
        // At the last line end is npos and substr takes the whole rest, so text without a final
        // newline is still read completely.
        auto end = text.find('\n');
        auto line = trim_view(text.substr(0, end));
        if (!line.empty() && !line.starts_with('#')) {
            if (line.starts_with('[')) {
                // Each header decides anew: another group suspends reading, and a second header of
                // the view's group resumes it.
                in_group = line == VIEW_GROUP;
            } else if (in_group) {
                if (auto eq = line.find('='); eq != std::string_view::npos) {
                    auto key = trim(line.substr(0, eq));
                    auto value = trim(line.substr(eq + 1));
                    if (key == "ViewMode")
                        view_mode = value;
                    else if (key == "SortRole")
                        sort_role = value;
                    else if (key == "SortOrder")
                        sort_order = value;
                    else if (key == "VisibleRoles")
                        visible_roles = value;
                }
            }
        }
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    if (!view_mode)
        return std::nullopt;
    FolderView view;
    // 0 icons, 1 details, 2 compact (names in columns).
    if (*view_mode == "0")
        view.view_mode = "iconsMedium";
    else if (*view_mode == "1")
        view.view_mode = "details";
    else if (*view_mode == "2")
        view.view_mode = "list";
    else
        return std::nullopt;
    if (sort_role) {
        // Column and direction are set together or not at all. SortRole=size with SortOrder=1
        // gives size and desc; an order such as 2 sets neither.
        if (auto column = column_name(ascii_lower(*sort_role))) {
            // The order is written only when it differs from ascending; 1 means descending.
            if (!sort_order || *sort_order == "0") {
                view.sort_column = column;
                view.sort_direction = "asc";
            } else if (*sort_order == "1") {
                view.sort_column = column;
                view.sort_direction = "desc";
            }
        }
    }
    if (visible_roles) {
        // "Details_text,Details_size,…": the roles shown per view mode; the details ones are the columns.
        std::vector<std::string> columns;
        std::string_view rest = *visible_roles;
        for (;;) {
            auto comma = rest.find(',');
            auto role = trim_view(rest.substr(0, comma));
            if (role.starts_with("Details_")) {
                // The 8 skips "Details_". From "Details_text,Compact_size,Details_Size" come name
                // and size, because the middle entry belongs to another view mode.
                if (auto name = column_name(ascii_lower(role.substr(8))))
                    columns.push_back(*name);
            }
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
        if (!columns.empty())
            view.columns = std::move(columns);
    }
    return view;
}

// A file in the folder itself wins over the stored copy. Relative paths find nothing, because the
// store mirrors absolute paths.
std::optional<fs::path> find_view_settings_file(std::string_view folder)
{
    auto path = trim(folder);
    if (path.empty() || path.front() != '/')
        return std::nullopt;
    std::error_code ec;
    auto in_folder = path_from_utf8(path) / ".directory";
    if (fs::is_regular_file(in_folder, ec))
        return in_folder;
    auto data = resolve_app_data_dir();
    if (!data)
        return std::nullopt;
    auto stored = data->parent_path() / "dolphin" / "view_properties" / "local";
    // Plain concatenation is needed here: /= with an absolute path would replace the store's root.
    // /home/a becomes "…/local/home/a/.directory".
    stored += path_from_utf8(path);
    stored /= ".directory";
    if (fs::is_regular_file(stored, ec))
        return stored;
    return std::nullopt;
}

std::optional<FolderView> read_system_folder_view(std::string_view folder)
{
    auto file = find_view_settings_file(folder);
    if (!file) {
        debug_line("[bags] no view settings for path=" + std::string(folder));
        return std::nullopt;
    }
    auto text = read_file_if_exists(*file);
    // The first test catches a failed read, the second a file that vanished after the search.
    if (!text || !*text) {
        debug_line("[bags] view settings unreadable path=" + file->string());
        return std::nullopt;
    }
    auto view = parse_directory_view_settings(**text);
    debug_line(std::string("[bags] view settings ") + (view ? "read" : "without a view")
        + " path=" + file->string());
    return view;
}

FolderViewProbe probe_system_folder_view(std::string_view folder)
{
    FolderViewProbe probe;
    probe.platform = "linux";
    probe.decoders_ready = true;

    auto ini = path_from_utf8(folder) / "desktop.ini";
    std::error_code ec;
    [[maybe_unused]] auto status = fs::status(ini, ec);
    // A successful status call is all that counts as existing, so exists can be true while the
    // hints stay empty because the file could not be read.
    probe.desktop_ini.exists = !ec;
    if (probe.desktop_ini.exists) {
        auto bytes = read_file_if_exists(ini);
        if (bytes && *bytes) {
            auto hints = platform::windows::desktop_ini::parse_view_state(**bytes);
            probe.desktop_ini.folder_type = hints.folder_type;
            probe.desktop_ini.mode = hints.mode;
            probe.desktop_ini.vid = hints.vid;
            probe.desktop_ini.icon_size = hints.icon_size;
            probe.desktop_ini.sort = hints.sort;
        }
    }

    auto settings = find_view_settings_file(folder);
    probe.notes = {
        "The system view is strictly read-only: nothing is written to the folder or to the file manager's "
        "view "
        "settings. Windows Shell Bags and desktop.ini decoding are fixture-validated in "
        "platform::windows::shell_bags "
        "and platform::windows::desktop_ini.",
        "Linux: the per-folder view comes from KDE-style .directory view settings (in the folder, else below "
        "$XDG_DATA_HOME/dolphin/view_properties/local). This folder: "
            + (settings ? "view settings at " + settings->string() : std::string("none stored"))
            + ". A folder with no stored view returns no system view and falls back to the global setting.",
        "desktop.ini [ViewState] above is only the folder-local hint.",
    };
    return probe;
}

} // namespace qf::folder_view
