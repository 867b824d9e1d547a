#pragma once

// Handing paths over to the desktop: the default program (xdg-open, else gio open), the desktop's
// Open-with dialog and the trash folder. Programs get an argument vector, never a shell line, and are
// never waited for.

#include "common/json.h"

#include <functional>
#include <optional>
#include <string>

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
OpenResult open_native_open_with_dialog(std::string const& path);

// The desktop program installs the dialog once its window and main loop run; the answer is the dialog's
// start failure, if any. Without one the dialog is not available.
using OpenWithDialogPresenter = std::function<std::optional<std::string>(std::string const& file)>;
void set_open_with_dialog_presenter(OpenWithDialogPresenter presenter);

} // namespace qf::open_with
