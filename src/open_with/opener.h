#pragma once

// Handing paths over to the desktop: the default program (gio open, waited for so that its failure is
// reported; else xdg-open, only started), the file manager showing an item, the desktop's Open-with dialog
// and the trash folder. Programs get an argument vector, never a shell line.

#include "common/json.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qf::platform {
class DesktopApps;
}

namespace qf::open_with {

struct OpenResult {
    bool success { false };
    std::optional<std::string> error;

    static OpenResult ok() { return { true, std::nullopt }; }
    static OpenResult failed(std::string message) { return { false, std::move(message) }; }
};

// {"success", "error"} in that order.
Json write_open_result(OpenResult const& result);

// A file with its default program, a folder in the file manager.
OpenResult open_with_default_handler(std::string const& path);
// The page's double click: as above, but a file whose type no application takes fails with a message
// instead of being handed to an opener that cannot open it.
OpenResult open_path_default(platform::DesktopApps const& apps, std::string const& path);
// Opens a file path or a link (such as a magnet URI) unchanged; does not check that it exists.
OpenResult shell_open_file(std::string const& target);
OpenResult open_directory_in_explorer(std::string const& folder);
OpenResult open_recycle_bin_system();
// Shows the items selected in the desktop's file manager (its D-Bus interface); without one, the first
// item's folder opens with the default handler. Paths are taken as given (not trimmed).
OpenResult reveal_in_file_manager(platform::DesktopApps const& apps, std::vector<std::string> const& paths);

// The desktop program shows the dialog once its window and main loop run; the answer is the dialog's
// start failure, if any. Without one the dialog is not available.
using OpenWithDialogPresenter = std::function<std::optional<std::string>(std::string const& file)>;
// A folder opens with the default handler; a file goes to `presenter`.
OpenResult open_native_open_with_dialog(std::string const& path, OpenWithDialogPresenter const& presenter);

} // namespace qf::open_with
